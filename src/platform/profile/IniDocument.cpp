/*
 * Splits INI text into lines that each keep their own ending, then answers lookups and edits by
 * parsing those lines afresh, with no index to keep in step. A lookup goes from findSection to the
 * header's index, then to findKey, which searches up to sectionEnd. Edits rewrite, insert or erase
 * whole entries of lines_, so an index found earlier no longer holds after an insertion or
 * erasure. Text joins the lines again, and those no edit touched come out as they were read.
 */
#include "platform/profile/IniDocument.h"

#include "platform/profile/ProfileBlanks.h"

#include <algorithm>

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view trim(std::string_view text) {
    return TrimProfileBlanks(text);
}

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

enum class LineKind { Other, Section, Key };

// The views point into the text given to parse, so they must not outlive that line or a change to
// it.
struct Parsed {
    LineKind kind = LineKind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // text after '=', untrimmed
};

Parsed parse(std::string_view text, bool first) {
    // The mark is skipped in the view only and stays in the stored line. Without this, a header on
    // the first line would start with the mark's bytes and read as a key.
    if (first && text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
        text.remove_prefix(kUtf8Bom.size());
    }
    const std::string_view body = trim(text);
    Parsed parsed;
    if (body.empty() || body.front() == ';') {
        return parsed;
    }
    if (body.front() == '[') {
        // Without its closing bracket the line names no section: the keys after it stay in
        // the section before, as the platform reads such a file.
        std::string_view name = body.substr(1);
        const size_t close = name.find(']');
        if (close == std::string_view::npos) {
            return parsed;
        }
        parsed.kind = LineKind::Section;
        // Text after the first ']' is ignored: "[ a ] x" names section "a".
        parsed.name = trim(name.substr(0, close));
        return parsed;
    }
    // A line without '=' names a key with no value, as the platform reads it.
    const size_t equals = body.find('=');
    parsed.kind = LineKind::Key;
    if (equals == std::string_view::npos) {
        parsed.name = body;
    } else {
        parsed.name = trim(body.substr(0, equals));
        // Blanks hold no '=', so this finds the same one as in body. Cutting from text instead
        // keeps trailing blanks: "k = v " gives name "k" and value " v ".
        const size_t at = text.find('=');
        parsed.value = text.substr(at + 1);
    }
    return parsed;
}

} // namespace

IniDocument::IniDocument(std::string_view content) {
    bool sawEnding = false;
    while (!content.empty()) {
        const size_t lf = content.find('\n');
        Line line;
        // A last line without a line feed keeps an empty ending. Content that ends in a line feed
        // leaves the loop here without adding an empty line.
        if (lf == std::string_view::npos) {
            line.text = std::string(content);
            content = {};
        } else {
            std::string_view text = content.substr(0, lf);
            line.ending = "\n";
            if (!text.empty() && text.back() == '\r') {
                text.remove_suffix(1);
                line.ending = "\r\n";
            }
            line.text = std::string(text);
            content.remove_prefix(lf + 1);
            // The first line ending found becomes the one for added lines; with none, newline_
            // keeps its default.
            if (!sawEnding) {
                newline_ = line.ending;
                sawEnding = true;
            }
        }
        lines_.push_back(std::move(line));
    }
}

std::optional<size_t> IniDocument::findSection(std::string_view section) const {
    const std::string_view wanted = trim(section);
    for (size_t i = 0; i < lines_.size(); ++i) {
        const Parsed parsed = parse(lines_[i].text, i == 0);
        if (parsed.kind == LineKind::Section && sameName(parsed.name, wanted)) {
            return i;
        }
    }
    return std::nullopt;
}

size_t IniDocument::sectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines_.size() && parse(lines_[i].text, false).kind != LineKind::Section) {
        ++i;
    }
    return i;
}

std::optional<size_t> IniDocument::findKey(size_t header, std::string_view key) const {
    const std::string_view wanted = trim(key);
    const size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        const Parsed parsed = parse(lines_[i].text, false);
        if (parsed.kind == LineKind::Key && sameName(parsed.name, wanted)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
    const auto header = findSection(section);
    if (!header) {
        return std::nullopt;
    }
    const auto line = findKey(*header, key);
    if (!line) {
        return std::nullopt;
    }
    // A key line without '=' gives an empty string, which callers can tell from the nullopt of a
    // missing key.
    return std::string(parse(lines_[*line].text, false).value);
}

// Without an ending, a line added behind the last one would run into it: "a=1" and "[s]" would
// become "a=1[s]".
void IniDocument::terminateLastLine() {
    if (!lines_.empty() && lines_.back().ending.empty()) {
        lines_.back().ending = newline_;
    }
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string_view name = trim(key);
    const auto header = findSection(section);
    if (!header) {
        terminateLastLine();
        // A blank line between sections, as the platform writes them.
        if (!lines_.empty() && !trim(lines_.back().text).empty()) {
            lines_.push_back({"", newline_});
        }
        lines_.push_back({"[" + std::string(trim(section)) + "]", newline_});
        lines_.push_back({std::string(name) + "=" + std::string(value), newline_});
        return;
    }
    if (const auto line = findKey(*header, key)) {
        // Keep the key as the file spells it; only the value changes.
        const std::string stored(parse(lines_[*line].text, false).name);
        // Rebuilt from the trimmed name, so " Key = 1" set to "2" becomes "Key=2"; the line's
        // ending stays.
        lines_[*line].text = stored + "=" + std::string(value);
        return;
    }
    // After the section's last key, so blank lines and comments before the next section
    // stay where they are.
    size_t after = *header;
    const size_t end = sectionEnd(*header);
    for (size_t i = *header + 1; i < end; ++i) {
        if (parse(lines_[i].text, false).kind == LineKind::Key) {
            after = i;
        }
    }
    if (lines_[after].ending.empty()) {
        lines_[after].ending = newline_;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1,
                  Line{std::string(name) + "=" + std::string(value), newline_});
}

void IniDocument::RemoveKey(std::string_view section, std::string_view key) {
    const auto header = findSection(section);
    if (!header) {
        return;
    }
    // Removes the first match only; a later line with the same name is then the one lookups find.
    if (const auto line = findKey(*header, key)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*line));
    }
}

void IniDocument::RemoveSection(std::string_view section) {
    const auto header = findSection(section);
    if (!header) {
        return;
    }
    const size_t end = sectionEnd(*header);
    // Comments and blank lines up to the next header go with the section.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(end));
}

std::string IniDocument::Text() const {
    std::string text;
    for (const Line& line : lines_) {
        text += line.text;
        text += line.ending;
    }
    return text;
}
