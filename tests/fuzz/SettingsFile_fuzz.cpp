// The settings file's reader and writer. The input is a file's text, then optionally a
// section, a key and a value to write, each after a zero byte. Whatever the file holds:
// an entry the writer takes reads back as written, the rest of the file stays readable
// as it was, and the writer's text reads back as the same document.
#include "fuzz/FuzzCheck.h"
#include "platform/profile/DecimalNumber.h"
#include "platform/profile/IniDocument.h"
#include "platform/profile/PrivateProfile.h"

#include <array>
#include <string>
#include <string_view>

namespace {

struct Entry {
    std::string section = "Config";
    std::string key = "JPGPath";
    std::string value = "/pictures/";
};

// The text before the last three zero bytes, and what lies between and after them.
std::string_view split(std::string_view input, Entry& entry) {
    std::array<size_t, 3> zeros{};
    size_t searchEnd = input.size(); // the next zero lies before this
    for (size_t i = 3; i-- > 0;) {
        const size_t at = searchEnd == 0 ? std::string_view::npos : input.rfind('\0', searchEnd - 1);
        if (at == std::string_view::npos) {
            return input;
        }
        zeros[i] = at;
        searchEnd = at;
    }
    entry.section = std::string(input.substr(zeros[0] + 1, zeros[1] - zeros[0] - 1));
    entry.key = std::string(input.substr(zeros[1] + 1, zeros[2] - zeros[1] - 1));
    entry.value = std::string(input.substr(zeros[2] + 1));
    return input.substr(0, zeros[0]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Entry entry;
    const std::string_view content = split(std::string_view(reinterpret_cast<const char*>(data), size), entry);
    const IniDocument document(content);
    FUZZ_CHECK(document.Text() == content);

    // Reading: a stored value's text and number.
    const std::optional<std::string> before = document.Find(entry.section, entry.key);
    if (before) {
        const std::string text = ProfileValueText(*before);
        FUZZ_CHECK(text.size() <= before->size());
        if (!text.empty()) {
            ProfileValueNumber(text);
        }
        ParseWholeNumber(text);
    }
    // Another entry of the file, to see that the write leaves it alone.
    const std::string otherSection = "Codec";
    const std::string otherKey = "fccHandler";
    const std::optional<std::string> other = document.Find(otherSection, otherKey);

    const char* section = entry.section.c_str();
    const char* key = entry.key.c_str();
    const char* value = entry.value.c_str();
    if (!ProfileEntryWritable(section, key, value)) {
        return 0;
    }
    IniDocument written = document;
    written.Set(section, key, value);
    const IniDocument reread(written.Text());
    FUZZ_CHECK(reread.Text() == written.Text());
    const std::optional<std::string> after = reread.Find(section, key);
    FUZZ_CHECK(after.has_value());
    FUZZ_CHECK(*after == entry.value);
    const bool sameEntry = IniDocument("[" + otherSection + "]\n" + otherKey + "=\n")
                               .Find(entry.section, entry.key)
                               .has_value();
    if (!sameEntry) {
        // As read: an unterminated last line ending in '\r' gets its line end on a write.
        const std::optional<std::string> still = reread.Find(otherSection, otherKey);
        FUZZ_CHECK(still.has_value() == other.has_value());
        FUZZ_CHECK(!other || ProfileValueText(*still) == ProfileValueText(*other));
    }

    // Removals leave a document that reads back as itself.
    IniDocument removed = document;
    removed.RemoveKey(section, key);
    FUZZ_CHECK(IniDocument(removed.Text()).Text() == removed.Text());
    IniDocument gone = document;
    gone.RemoveSection(section);
    FUZZ_CHECK(IniDocument(gone.Text()).Text() == gone.Text());
    return 0;
}
