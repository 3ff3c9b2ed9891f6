/*
 * Turns a settings source into one checked RunSettings value and a list of warnings.
 * ReadRunSettings passes the keys it uses through a Reader, whose plain readers hand on what is
 * stored and whose checked ones swap an unusable value for the key's default and note it. The
 * results are then mapped to enums, lists and flags, and the collected warnings are taken last.
 */
#include "settings/RunSettings.h"

#include "platform/sysinfo/SystemInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

// Goes through unsigned char because tolower is undefined for a negative char, which a byte of
// UTF-8 text can be.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

class Reader {
public:
    explicit Reader(const SettingsSource& source) : source_(source) {}

    std::string text(const ConfigKey& key) const { return ReadConfigText(source_, key); }
    int number(const ConfigKey& key) const { return ReadConfigInt(source_, key); }
    bool flag(const ConfigKey& key) const { return number(key) != 0; }

    // A number outside the key's range: the default and a warning, where the table says so.
    int checkedNumber(const ConfigKey& key) {
        const int value = number(key);
        if (key.outOfRange == OutOfRange::UseDefault && !key.inRange(value)) {
            warn(key, text(key)); // as stored: "abc", not the 0 it reads as
            return key.defaultNumber;
        }
        return value;
    }

    // A word of the key's values (case ignored), else the default and a warning.
    std::string checkedWord(const ConfigKey& key) {
        const std::string value = text(key);
        for (const char* known : key.values) {
            // Only the stored side is lowered, so the table's words must be lower case: "DJPEG"
            // matches "djpeg" and comes back in the table's spelling.
            if (lowered(value) == known) {
                return known;
            }
        }
        warn(key, value);
        return key.defaultText;
    }

    // A text of the key's own form, else the default and a warning.
    std::string checkedText(const ConfigKey& key) {
        const std::string value = text(key);
        if (key.textWorks && !key.textWorks(value)) {
            warn(key, value);
            return key.defaultText;
        }
        return value;
    }

    // Names defaultText as the replacement, while checkedNumber returns defaultNumber; the two
    // must agree in the table, or the warning misreports what the run uses.
    void warn(const ConfigKey& key, const std::string& value) {
        warnings_.push_back({key.name, value, key.defaultText});
    }

    // Moves the list out, so call it once, after the last checked read.
    std::vector<SettingsWarning> takeWarnings() { return std::move(warnings_); }

private:
    // Not owned: the source must outlive the Reader.
    const SettingsSource& source_;
    std::vector<SettingsWarning> warnings_;
};

} // namespace

std::string SettingsWarning::Text() const {
    return "The setting " + key + "=" + value + " cannot be used; " + key + "=" + usedInstead +
           " is used instead.";
}

std::vector<std::string> SplitPicturePatterns(const std::string& suffix) {
    std::vector<std::string> patterns;
    size_t start = 0;
    for (;;) {
        const size_t end = suffix.find(';', start);
        // For the last pattern `end` is npos, and end - start is a huge count that substr cuts off
        // at the end of the text. "*.jpg; ;*.png" gives "*.jpg" and "*.png".
        const std::string pattern = trimmed(suffix.substr(start, end - start));
        if (!pattern.empty()) {
            patterns.push_back(pattern);
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    // Blanks and separators alone, such as " ; ", fall back to the default and give "*.jpg" and
    // "*.jpeg". The comparison stops the recursion should the default itself ever hold no pattern.
    if (patterns.empty() && suffix != Config::JPGSuffix.defaultText) {
        return SplitPicturePatterns(Config::JPGSuffix.defaultText);
    }
    return patterns;
}

PictureOrder PictureOrderFromStored(int stored) {
    return stored >= 0 && stored <= static_cast<int>(PictureOrder::Taken)
               ? static_cast<PictureOrder>(stored)
               : PictureOrder::AsListed;
}

RunSettingsReading ReadRunSettings(const SettingsSource& source) {
    Reader read(source);
    RunSettings s;
    s.maxFiles = static_cast<uint32_t>(read.checkedNumber(Config::MaxFiles));
    s.pictureFolder = read.text(Config::JPGPath);
    s.displayFileName = read.flag(Config::DisplayFileName);
    // A negative Difference reads as a huge one, as the platform's unsigned reading has it.
    s.difference = static_cast<uint32_t>(read.number(Config::StandardDeviation));
    s.outputFolder = read.text(Config::OutputPath);
    s.picturePatterns = SplitPicturePatterns(read.text(Config::JPGSuffix));
    s.storedSortOrder = read.number(Config::JPGSortOrder);
    // A stored 9 becomes AsListed here, while storedSortOrder keeps the 9.
    s.order = PictureOrderFromStored(s.storedSortOrder);
    s.keepTempFiles = read.flag(Config::KeepTempFiles);
    s.framesPerSec = read.checkedNumber(Config::FramesPerSec);
    s.createLogFile = read.flag(Config::CreateLogFile);
    s.rememberCodec = read.flag(Config::RememberCodec);
    s.autoRun = read.number(Config::AutoRun);
    s.verbose = read.flag(Config::Verbose);

    s.decoder = read.checkedWord(Config::Decoder) == std::string("djpeg") ? DecoderKind::Djpeg
                                                                          : DecoderKind::Builtin;
    s.decoderTimeLimitSeconds = read.checkedNumber(Config::DecoderTimeLimit);
    s.followOrientation = read.flag(Config::FollowOrientation);
    s.keepWarnedPictures = read.flag(Config::KeepWarnedPictures);
    s.expandGrayscale = read.flag(Config::ExpandGrayscale);
    s.writeSubtitles = read.flag(Config::WriteSubtitles);
    s.videoSize = ParseVideoSize(read.checkedText(Config::VideoSize));
    s.fitOtherSizes = read.checkedNumber(Config::OtherSizes) == 1;
    // The table's range of 0 to 2 makes this cast and the next land on real enumerators; widen a
    // range only together with its enum.
    s.fitMode = static_cast<FitMode>(read.checkedNumber(Config::FitMode));
    s.videoFormat = static_cast<VideoFormat>(read.checkedNumber(Config::VideoFormat));
    s.appendPictures = read.checkedNumber(Config::AppendPictures) == 1;
    // 0 is the default (automatic) and no mistake; anything else outside the range is.
    s.memoryLimitMB = read.number(Config::MemoryLimit) == 0
                          ? 0
                          : read.checkedNumber(Config::MemoryLimit);

    // Not given (0): as many as the cores this process may use.
    const int jobs = read.number(RunOption::Jobs);
    // 0 lies below the range's low of 1 and so takes the processor count, capped at 1024. A number
    // above the range does the same, without a warning.
    s.jobs =
        RunOption::Jobs.inRange(jobs)
            ? jobs
            : static_cast<int>(std::min<long long>(UsableProcessorCount(), RunOption::Jobs.high));
    s.logFilePath = read.text(RunOption::LogFile);
    if (!s.logFilePath.empty()) {
        s.createLogFile = true;
    }
    s.codec = source.codec;
    s.persistCodecChoice = source.persistCodecChoice;
    return {std::move(s), read.takeWarnings()};
}
