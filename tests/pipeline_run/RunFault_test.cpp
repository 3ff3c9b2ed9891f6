// A compressor that faults or fails in the middle of a run: reported, and cleaned up.
#include "TestTools.h"
#include "support/RecordingRunWindow.h"

#include "pipeline/ConversionRun.h"
#include "platform/avifile/AviFile.h"
#include "platform/ui/MessageBox.h"
#include "platform/vcm/Vcm.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

constexpr FOURCC Crash = mmioFOURCC('C', 'R', 'S', 'H');
constexpr FOURCC Fail = mmioFOURCC('F', 'A', 'I', 'L');

// Answers the set-up questions like a real compressor and faults on the first frame.
class FaultingDriver : public CompressorDriver {
public:
    LRESULT Message(UINT message, LPARAM param1, LPARAM param2) override {
        const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(param1);
        switch (message) {
        case ICM_COMPRESS_GET_FORMAT:
            if (param2) {
                auto* out = reinterpret_cast<BITMAPINFOHEADER*>(param2);
                *out = *in;
                out->biCompression = Crash;
            }
            return sizeof(BITMAPINFOHEADER);
        case ICM_COMPRESS_GET_SIZE:
            return static_cast<LRESULT>(in->biWidth) * in->biHeight * 3 + 1024;
        case ICM_COMPRESS: {
            volatile int* nowhere = nullptr;
            *nowhere = 1;
            return ICERR_OK;
        }
        default:
            return ICERR_OK;
        }
    }
};

// Passes frames through uncompressed, and refuses the third one and every later one.
class FailingDriver : public CompressorDriver {
public:
    LRESULT Message(UINT message, LPARAM param1, LPARAM param2) override {
        const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(param1);
        switch (message) {
        case ICM_COMPRESS_GET_FORMAT:
            if (param2) {
                auto* out = reinterpret_cast<BITMAPINFOHEADER*>(param2);
                *out = *in;
                out->biSize = sizeof(BITMAPINFOHEADER);
                out->biClrUsed = 0;
                out->biSizeImage = frameBytes(*in);
            }
            return sizeof(BITMAPINFOHEADER);
        case ICM_COMPRESS_GET_SIZE:
            return static_cast<LRESULT>(frameBytes(*in));
        case ICM_COMPRESS: {
            auto* request = reinterpret_cast<ICCOMPRESS*>(param1);
            if (++calls_ >= 3) {
                return ICERR_ERROR;
            }
            const DWORD size = frameBytes(*request->lpbiInput);
            std::memcpy(request->lpOutput, request->lpInput, size);
            request->lpbiOutput->biSizeImage = size;
            *request->lpdwFlags = AVIIF_KEYFRAME;
            return ICERR_OK;
        }
        default:
            return ICERR_OK;
        }
    }

private:
    static DWORD frameBytes(const BITMAPINFOHEADER& format) {
        const DWORD row = (static_cast<DWORD>(format.biWidth) * 24 + 31) / 32 * 4;
        return row * static_cast<DWORD>(format.biHeight);
    }
    int calls_ = 0;
};

TEST(RunFault, IsReportedAndTheRunCleansUp) {
    CompressorRegistration registration;
    registration.fccHandler = Crash;
    registration.info.dwSize = sizeof(ICINFO);
    registration.info.fccType = ICTYPE_VIDEO;
    registration.info.fccHandler = Crash;
    registration.open = [](UINT) { return std::make_unique<FaultingDriver>(); };
    RegisterCompressor(registration);

    ScratchFolder scratch;
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    MakePictures(pictures, 3);
    WriteTextFile(scratch / "kinoloom.ini",
                  SettingsText({"JPGPath=" + pictures, "OutputPath=" + scratch.path(),
                                "RememberCodec=1", "AutoRun=1"},
                               {"fccType=1935960438", "fccHandler=" + std::to_string(Crash)}));
    MessageBoxRecorder boxes;
    RecordingRunWindow window(SettingsSource{scratch / "kinoloom.ini", {}, true});
    RunSummary summary;
    ConversionRun(window, &summary);
    UnregisterCompressor(Crash);

    EXPECT_EQ(summary.outcome, RunOutcome::Fault);
    const auto shown = boxes.boxes();
    const auto crash = std::find_if(shown.begin(), shown.end(), [](const MessageBoxRequest& box) {
        return box.text.rfind("Exception #1 Code 0xc0000005 at location 0x", 0) == 0;
    });
    ASSERT_NE(crash, shown.end());
    EXPECT_EQ(crash->caption, "Kinoloom.avi");
    EXPECT_EQ(crash->flags, MB_ICONHAND | MB_SYSTEMMODAL);
    // "Fatal Error Detected", then the clean-up: Stop, and the AutoRun quit (no stop seen).
    EXPECT_EQ(window.posted, (std::vector<std::string>{"RunEnded 20", "Stop", "Quit 42"}));
    EXPECT_FALSE(FileExists(scratch / "Kinoloom.bmp"));
}

TEST(RunWriteFailure, IsReportedAfterTheInfoListAndKeepsTheFramesSoFar) {
    CompressorRegistration registration;
    registration.fccHandler = Fail;
    registration.info.dwSize = sizeof(ICINFO);
    registration.info.fccType = ICTYPE_VIDEO;
    registration.info.fccHandler = Fail;
    registration.open = [](UINT) { return std::make_unique<FailingDriver>(); };
    RegisterCompressor(registration);

    ScratchFolder scratch;
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    MakePictures(pictures, 5);
    WriteTextFile(scratch / "kinoloom.ini",
                  SettingsText({"JPGPath=" + pictures, "OutputPath=" + scratch.path(),
                                "RememberCodec=1", "AutoRun=1"},
                               {"fccType=1935960438", "fccHandler=" + std::to_string(Fail)}));
    MessageBoxRecorder boxes;
    RecordingRunWindow window(SettingsSource{scratch / "kinoloom.ini", {}, true});
    RunSummary summary;
    ConversionRun(window, &summary);
    UnregisterCompressor(Fail);

    EXPECT_EQ(summary.outcome, RunOutcome::WriteFailed);
    EXPECT_EQ(summary.framesWritten, 2);
    // The INFO chunk still goes in, but the failed write's result is what stays.
    EXPECT_EQ(summary.videoStatus, AVIERR_COMPRESSOR);
    const auto shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    const std::string reported = "An error occurred whilst trying to write to the output file.\n\n";
    EXPECT_EQ(shown[0].text.rfind(reported, 0), 0u) << shown[0].text;
    EXPECT_EQ(shown[0].caption, "Kinoloom.avi");
    EXPECT_EQ(shown[0].flags, MB_ICONHAND | MB_SYSTEMMODAL);
    EXPECT_EQ(window.posted, (std::vector<std::string>{"RunEnded 21", "Stop", "Quit 42"}));
    const std::string video = scratch / "Kinoloom.avi";
    EXPECT_EQ(DecodedFrameCount(video), 2);
    EXPECT_EQ(ProbeValue(video, "format_tags=subject"), "Kinoloom");
}

} // namespace
