/*
 * Turns the words after a command into per-run setting overrides, extra option values and
 * positional arguments, and builds the matching help text. ParseOptions makes a Qt option for each
 * accepted row that has one, lets the parser split the words, then reads the rows back and checks
 * each given value in storedValue before it becomes an override. The parser sees converted text
 * only, so values and arguments are looked up again in OriginalWords to get their bytes back. The
 * first refused value ends the work, and what was gathered before it stays in the result: look at
 * the error first.
 */
#include "app/CommandLineOptions.h"

#include "platform/profile/DecimalNumber.h"

#include <QCommandLineParser>
#include <QStringList>

#include <memory>
#include <utility>

namespace {

// Help texts start after this many characters, so a head of up to 21 characters shares its line
// with the text.
constexpr int OptionColumn = 22;

QString qt(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

std::string local(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

// The parser works on text; a file name is bytes, which need not be valid text. Values and
// arguments are given back as the bytes that were passed, found by their text.
class OriginalWords {
public:
    explicit OriginalWords(const std::vector<std::string>& args) {
        for (const std::string& arg : args) {
            words_.emplace_back(qt(arg), arg);
            // A value joined to its option: "--output=DIR".
            const size_t equals = arg.find('=');
            // Only words with two dashes are split, and at the first equals sign: "--output=a=b"
            // gives "a=b".
            if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
                const std::string value = arg.substr(equals + 1);
                words_.emplace_back(qt(value), value);
            }
        }
    }
    std::string bytesOf(const QString& text) const {
        for (const auto& [converted, original] : words_) {
            if (converted == text) {
                return original;
            }
        }
        // Reached when the text is neither a whole word nor a joined value recorded above;
        // converting it back is then the best source of bytes.
        return local(text);
    }

private:
    std::vector<std::pair<QString, std::string>> words_;
};

std::string joinedWords(const ConfigKey& key) {
    std::string words;
    for (const OptionWord& word : key.words) {
        words += (words.empty() ? "" : ", ") + std::string(word.word);
    }
    return words;
}

// The stored value for the option's text, or an error message.
bool storedValue(const ConfigKey& key, const std::string& given, std::string& stored,
                 std::string& error) {
    // The kinds are tried in a fixed order and the first that fits the row decides: switch, fixed
    // words, own check, whole number, free text. A row with words is therefore never checked
    // against a range.
    const std::string option = std::string("--") + key.option;
    if (!key.valueName) {
        stored = key.switchValue;
        return true;
    }
    if (!key.words.empty()) {
        for (const OptionWord& word : key.words) {
            if (given == word.word) {
                stored = word.stored;
                return true;
            }
        }
        error = "unknown " + std::string(key.valueName) + " '" + given + "' for " + option + " (" +
                joinedWords(key) + ")";
        return false;
    }
    // An empty value is refused before the row's own check is called.
    if (key.textWorks) {
        if (given.empty() || !key.textWorks(given)) {
            error = option + " needs " + key.textForm;
            return false;
        }
        stored = given;
        return true;
    }
    if (key.kind == ConfigKeyKind::Integer || key.hasRange()) {
        const auto number = ParseWholeNumber(given);
        if (!number || !key.inRange(*number)) {
            error = option + " needs a whole number from " + key.rangeText();
            return false;
        }
        // Written back from the parsed number, so the stored text has one spelling whatever the
        // user typed.
        stored = std::to_string(*number);
        return true;
    }
    if (given.empty()) {
        error = option + " needs " +
                (std::string(key.valueName) == "DIR" ? std::string("a folder") : "a value");
        return false;
    }
    stored = given;
    return true;
}

std::string filledHelp(const ConfigKey& key) {
    std::string text = key.help ? key.help : "";
    for (const auto& [marker, value] :
         {std::pair<std::string, std::string>{"{range}", key.hasRange() ? key.rangeText() : ""},
          {"{default}", key.defaultText}}) {
        // Each search starts again at the front, so every occurrence is replaced. A value must not
        // contain its own marker, or the loop would not end.
        for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
            text.replace(at, marker.size(), value);
        }
    }
    return text;
}

// Lays out one option: "--jobs N" with its indent is 10 characters, so 12 spaces follow before the
// text. Further lines of the help are indented to the same column, and an empty help still gives
// the line with the name.
std::string helpEntry(const char* name, const char* valueName, const std::string& help) {
    std::string head = std::string("  --") + name + (valueName ? std::string(" ") + valueName : "");
    std::string out;
    size_t start = 0;
    bool first = true;
    for (;;) {
        const size_t end = help.find('\n', start);
        // On the last line `end` is npos; the count is then larger than what is left and substr
        // stops at the end of the text.
        const std::string line = help.substr(start, end - start);
        if (first) {
            if (head.size() + 1 > OptionColumn) {
                out += head + "\n" + std::string(OptionColumn, ' ') + line + "\n";
            } else {
                out += head + std::string(OptionColumn - head.size(), ' ') + line + "\n";
            }
            first = false;
        } else {
            out += std::string(OptionColumn, ' ') + line + "\n";
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return out;
}

} // namespace

std::string OverrideName(const ConfigKey& key) {
    return std::string(key.runOnly ? RunSection : ConfigSection) + "/" + key.name;
}

ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::vector<const ConfigKey*>& accepted,
                           const std::vector<ExtraOption>& extras) {
    ParsedOptions parsed;
    QCommandLineParser parser;
    // Makes "-jobs" mean "--jobs" instead of a row of one-letter options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{"h", "help"});
    parser.addOption(help);
    // Each option stays paired with its row, because the parser is asked for its state and value
    // by that option after parsing.
    std::vector<std::pair<const ConfigKey*, std::unique_ptr<QCommandLineOption>>> rows;
    for (const ConfigKey* key : accepted) {
        if (!key->option) {
            continue;
        }
        auto option = std::make_unique<QCommandLineOption>(QString::fromLatin1(key->option));
        if (key->valueName) {
            option->setValueName(QString::fromLatin1(key->valueName));
        }
        parser.addOption(*option);
        rows.emplace_back(key, std::move(option));
    }
    std::vector<std::pair<const ExtraOption*, std::unique_ptr<QCommandLineOption>>> others;
    for (const ExtraOption& extra : extras) {
        auto option = std::make_unique<QCommandLineOption>(QString::fromLatin1(extra.name));
        if (extra.valueName) {
            option->setValueName(QString::fromLatin1(extra.valueName));
        }
        parser.addOption(*option);
        others.emplace_back(&extra, std::move(option));
    }

    const OriginalWords originals(args);
    // The parser takes the first word for the program's name and skips it; without it the first
    // real argument would be lost.
    QStringList words{QStringLiteral("kinoloom")};
    for (const std::string& arg : args) {
        words << qt(arg);
    }
    // parse(), not process(): a wrong command line is ours to refuse, with exit status 2.
    if (!parser.parse(words)) {
        parsed.error = local(parser.errorText());
        return parsed;
    }
    // Set before the values are checked, so a result can carry both the help request and an error.
    // When the parser itself fails, it stays false.
    parsed.helpAsked = parser.isSet(help);
    for (const auto& [key, option] : rows) {
        if (!parser.isSet(*option)) {
            continue;
        }
        // For an option given more than once, value() returns the last one.
        const std::string given = key->valueName ? originals.bytesOf(parser.value(*option)) : "";
        std::string stored;
        if (!storedValue(*key, given, stored, parsed.error)) {
            return parsed;
        }
        parsed.overrides[OverrideName(*key)] = stored;
    }
    for (const auto& [extra, option] : others) {
        if (parser.isSet(*option)) {
            const std::string given =
                extra->valueName ? originals.bytesOf(parser.value(*option)) : "1";
            if (given.empty()) {
                parsed.error = std::string("--") + extra->name + " needs a value";
                return parsed;
            }
            parsed.extras[extra->name] = given;
        }
    }
    for (const QString& argument : parser.positionalArguments()) {
        parsed.arguments.push_back(originals.bytesOf(argument));
    }
    return parsed;
}

// Skips the same rows as ParseOptions, so each setting listed is one it accepts. The -h option is
// not listed here.
std::string OptionsHelp(const std::vector<const ConfigKey*>& accepted,
                        const std::vector<ExtraOption>& extras) {
    std::string text;
    for (const ConfigKey* key : accepted) {
        if (key->option) {
            text += helpEntry(key->option, key->valueName, filledHelp(*key));
        }
    }
    for (const ExtraOption& extra : extras) {
        text += helpEntry(extra.name, extra.valueName, extra.help);
    }
    return text;
}
