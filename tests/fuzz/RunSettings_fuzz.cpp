// The settings as a run reads them from its file: every key through its row of the table,
// and the remembered compression options. Whatever the file holds, each number the run
// uses lies in its range (a stored value out of range gives the default and a warning).
#include "compression/CompressionOptions.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzFiles.h"
#include "settings/RunSettings.h"
#include "settings/SettingsTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const SettingsSource source(WriteFuzzInput(std::span<const uint8_t>(data, size)), {}, false);
    const RunSettingsReading reading = ReadRunSettings(source);
    const RunSettings& s = reading.settings;
    FUZZ_CHECK(s.framesPerSec >= LowestFramesPerSec && s.framesPerSec <= HighestFramesPerSec);
    FUZZ_CHECK(s.maxFiles >= 1);
    FUZZ_CHECK(s.decoderTimeLimitSeconds >= 1 && s.decoderTimeLimitSeconds <= 3600);
    FUZZ_CHECK(s.jobs >= 1);
    FUZZ_CHECK(s.memoryLimitMB == 0 || s.memoryLimitMB >= SmallestMemoryLimitMB);
    FUZZ_CHECK(!s.picturePatterns.empty());
    if (s.videoSize) {
        FUZZ_CHECK(s.videoSize->width >= SmallestVideoSide && s.videoSize->width <= LargestVideoSide);
        FUZZ_CHECK(s.videoSize->height == 0 ||
                   (s.videoSize->height >= SmallestVideoSide && s.videoSize->height <= LargestVideoSide));
    }
    for (const SettingsWarning& warning : reading.warnings) {
        FUZZ_CHECK(!warning.key.empty() && !warning.Text().empty());
    }
    AVICOMPRESSOPTIONS options{};
    LoadCompressionOptions(source, options);
    FUZZ_CHECK(options.lpFormat == nullptr && options.lpParms == nullptr);
    FUZZ_CHECK(options.cbFormat == 0 && options.cbParms == 0);
    return 0;
}
