/*
 * Settles the compressor record for a run and keeps it in the codec section of the settings.
 * ChooseCompressionOptions loads the stored record, tests its handler against the container, and
 * otherwise calls the dialog function it was given; a confirmed dialog choice goes back through
 * SaveCompressionOptions. Saving and loading spell the key names separately, so a key renamed in
 * one must be renamed in the other or its value reads as 0.
 */
#include "compression/CompressionOptions.h"

#include "compression/CodecChoice.h"
#include "compression/ContainerCompressors.h"
#include "platform/ui/MessageBox.h"

#include <cstdio>

namespace {

// The largest value, 4294967295, has ten digits, so 16 bytes hold it and the terminator.
std::string Unsigned(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    return text;
}

// The pointers are stored as the 32-bit values they had; this program never carries a
// block, so they are always 0 when it wrote them.
DWORD PointerField(const void* pointer) {
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(pointer));
}

// A negative integer turns into the unsigned value with the same bits: -1 gives 4294967295.
DWORD ReadField(const SettingsSource& settings, const char* key) {
    // The profile reader's integer, taken as the unsigned field it was written from.
    return static_cast<DWORD>(ReadSettingInt(settings, CodecSection, key, 0));
}

} // namespace

void SaveCompressionOptions(const SettingsSource& settings, const AVICOMPRESSOPTIONS& options) {
    const std::pair<const char*, DWORD> fields[] = {
        {"fccType", options.fccType},
        {"fccHandler", options.fccHandler},
        {"dwKeyFrameEvery", options.dwKeyFrameEvery},
        {"dwQuality", options.dwQuality},
        {"dwBytesPerSecond", options.dwBytesPerSecond},
        {"dwFlags", options.dwFlags},
        {"lpFormat", PointerField(options.lpFormat)},
        {"cbFormat", options.cbFormat},
        {"lpParms", PointerField(options.lpParms)},
        {"dwInterleaveEvery", options.dwInterleaveEvery},
    };
    for (const auto& [key, value] : fields) {
        WriteSetting(settings, CodecSection, key, Unsigned(value));
    }
}

void LoadCompressionOptions(const SettingsSource& settings, AVICOMPRESSOPTIONS& options) {
    options.fccType = ReadField(settings, "fccType");
    options.fccHandler = ReadField(settings, "fccHandler");
    options.dwKeyFrameEvery = ReadField(settings, "dwKeyFrameEvery");
    options.dwQuality = ReadField(settings, "dwQuality");
    options.dwBytesPerSecond = ReadField(settings, "dwBytesPerSecond");
    options.dwFlags = ReadField(settings, "dwFlags");
    options.dwInterleaveEvery = ReadField(settings, "dwInterleaveEvery");
    // Whatever the file holds under lpFormat, cbFormat and lpParms: no blocks.
    options.lpFormat = nullptr;
    options.cbFormat = 0;
    options.lpParms = nullptr;
    // No key is written for this field, so it has to be cleared here like the blocks.
    options.cbParms = 0;
}

CodecChoiceResult ChooseCompressionOptions(const ShowCodecDialogFunction& showCodecDialog,
                                           const SettingsSource& settings, int rememberCodec,
                                           int autoRun, const BITMAPINFOHEADER& firstFrame,
                                           AVICOMPRESSOPTIONS& options, VideoFormat format,
                                           std::string* note) {
    AVICOMPRESSOPTIONS stored{};
    LoadCompressionOptions(settings, stored);
    // A missing key reads as 0, so a zero handler means that nothing is remembered, and even an
    // automatic run then reaches the dialog.
    if ((rememberCodec != 0 || autoRun != 0) && stored.fccHandler != 0) {
        if (ContainerTakesCompressor(format, stored.fccHandler)) {
            options = stored;
            return CodecChoiceResult::Chosen;
        }
        const FOURCC fallback = ContainerDefaultCompressor(format);
        if (note != nullptr)
            *note = RememberedCompressorNotTaken(format, stored.fccHandler, fallback);
        if (autoRun != 0) {
            // Nobody is there to ask: the container's default at the usual quality.
            AVICOMPRESSOPTIONS chosen{};
            // This default is not saved: the remembered compressor stays in the settings for a
            // later run whose container takes it.
            chosen.fccType = streamtypeVIDEO;
            chosen.fccHandler = fallback;
            chosen.dwQuality = 7500;
            chosen.dwFlags = AVICOMPRESSF_VALID;
            options = chosen;
            return CodecChoiceResult::Chosen;
        }
    }
    const std::optional<CodecChoice> choice = showCodecDialog(firstFrame);
    // `options` is written only on the paths that return Chosen, so a cancel leaves the caller's
    // record as it was.
    if (!choice) {
        return CodecChoiceResult::Cancelled;
    }
    // Key frame, data rate and interleave stay 0 and are saved as 0, replacing what was stored
    // before.
    AVICOMPRESSOPTIONS chosen{};
    chosen.fccType = streamtypeVIDEO;
    chosen.fccHandler = choice->fccHandler;
    // The record counts quality in hundredths of the dialog's unit: 75 becomes 7500, the automatic
    // default above.
    chosen.dwQuality = static_cast<DWORD>(choice->quality) * 100u;
    chosen.dwFlags = AVICOMPRESSF_VALID;
    options = chosen;
    if (settings.persistCodecChoice) {
        SaveCompressionOptions(settings, chosen);
    }
    return CodecChoiceResult::Chosen;
}
