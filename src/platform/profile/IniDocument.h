// The lines of an INI file, kept as they were read, with the lookups and edits the
// private-profile calls need. Pure text in, text out: no files here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniDocument {
public:
    explicit IniDocument(std::string_view content);

    // The raw text after the '=' of the key (nothing trimmed), or nothing.
    std::optional<std::string> Find(std::string_view section, std::string_view key) const;

    void Set(std::string_view section, std::string_view key, std::string_view value);
    void RemoveKey(std::string_view section, std::string_view key);
    void RemoveSection(std::string_view section);

    std::string Text() const;

private:
    struct Line {
        std::string text;   // without its line end
        std::string ending; // "\n", "\r\n", or "" for a last line without one
    };

    std::optional<size_t> findSection(std::string_view section) const;
    size_t sectionEnd(size_t header) const; // index of the next section header or the end
    std::optional<size_t> findKey(size_t header, std::string_view key) const;
    void terminateLastLine();

    std::vector<Line> lines_;
    std::string newline_ = "\n";
};
