// The reader that tells a subtitle file of ours from anyone else's before a run removes
// it: any bytes at all may lie under the name.
#include "fuzz/FuzzCheck.h"
#include "pipeline/SubtitleFile.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (IsOurSubtitleText(text)) {
        // Ours end with the blank line after the last cue and start with its number.
        FUZZ_CHECK(text.size() >= 2 && text.substr(text.size() - 2) == "\n\n");
        FUZZ_CHECK(text.substr(0, 2) == "1\n");
    }
    return 0;
}
