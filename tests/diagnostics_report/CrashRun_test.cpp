// A compressor that crashes in the middle of a run: the run catches it, writes the system
// report, tells the user, and still leaves a playable video of the frames before the crash.
#include "support/RecordingRunWindow.h"

#include "compression/CodecChoice.h"
#include "pipeline/ConversionRun.h"
#include "platform/avifile/AviFile.h"
#include "platform/faults/FaultGuard.h"
#include "platform/ui/MessageBox.h"
#include "platform/vcm/Vcm.h"
#include "resources/StringTable.h"
#include "settings/SettingsLocation.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr FOURCC CrashingHandler = mmioFOURCC('C', 'R', 'S', 'H');

// Which ICM_COMPRESS of the process crashes (counted from 1); 0: none.
std::atomic<int> crashOnCompress{0};
std::atomic<int> compressCalls{0};
int* volatile nowhere = nullptr;

// Stores frames as they come (24-bit BI_RGB), until the chosen call writes through null.
class CrashingDriver : public CompressorDriver {
public:
    LRESULT Message(UINT message, LPARAM param1, LPARAM param2) override {
        const auto* in = reinterpret_cast<const BITMAPINFOHEADER*>(param1);
        switch (message) {
        case ICM_COMPRESS_QUERY:
            return in->biBitCount == 24 && in->biCompression == BI_RGB ? ICERR_OK : ICERR_BADFORMAT;
        case ICM_COMPRESS_GET_FORMAT:
            if (param2 != 0) {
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
            if (++compressCalls == crashOnCompress) {
                *nowhere = 1;
            }
            DWORD size = frameBytes(*request->lpbiInput);
            std::memcpy(request->lpOutput, request->lpInput, size);
            request->lpbiOutput->biSizeImage = size;
            *request->lpdwFlags = AVIIF_KEYFRAME;
            return ICERR_OK;
        }
        case ICM_SETQUALITY:
        case ICM_COMPRESS_BEGIN:
        case ICM_COMPRESS_END:
            return ICERR_OK;
        default:
            return ICERR_UNSUPPORTED;
        }
    }

private:
    static DWORD frameBytes(const BITMAPINFOHEADER& format) {
        DWORD row = (static_cast<DWORD>(format.biWidth) * 24 + 31) / 32 * 4;
        return row * static_cast<DWORD>(format.biHeight < 0 ? -format.biHeight : format.biHeight);
    }
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What ffprobe prints for the command line (no shell).
std::string probe(std::vector<std::string> arguments) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : "failed: " + output;
}

// Frames that ffmpeg's decoder reads from the video, every one decoded.
std::string decodedFrames(const std::string& video) {
    return probe({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video});
}

class CrashRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kinoloom-crash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        // Nine real pictures (in000941 .. in000949) straight from the shared test data.
        std::ofstream(scratch + "/kinoloom.ini")
            << "[Config]\nJPGPath=" KINOLOOM_TESTDATA_DIR "/sequence\n"
            << "JPGSuffix=in00094?.jpg\nOutputPath=" << scratch << "\n"
            << "KeepTempFiles=1\nRememberCodec=0\nFramesPerSec=5\n";

        CompressorRegistration registration;
        registration.fccHandler = CrashingHandler;
        registration.info.dwSize = sizeof(ICINFO);
        registration.info.fccType = ICTYPE_VIDEO;
        registration.info.fccHandler = CrashingHandler;
        std::u16string name = u"Crashing";
        std::copy(name.begin(), name.end(), registration.info.szName);
        registration.open = [](UINT) { return std::make_unique<CrashingDriver>(); };
        RegisterCompressor(registration);
        std::remove(SystemReportPath().c_str());
    }

    void TearDown() override {
        UnregisterCompressor(CrashingHandler);
        for (const char* name : {"/Kinoloom.avi", "/Kinoloom.bmp", "/kinoloom.ini"}) {
            std::remove((scratch + name).c_str());
        }
        rmdir(scratch.c_str());
    }

    // One run whose Select Codec dialog picks the crashing compressor.
    RunSummary Run(RecordingRunWindow& window) {
        window.onCodecDialog = [](const BITMAPINFOHEADER&) {
            SelectedCodec = ICINFO{};
            SelectedCodec.fccType = ICTYPE_VIDEO;
            SelectedCodec.fccHandler = CrashingHandler;
            SelectedQuality = 75;
            return IDOK;
        };
        RunSummary summary;
        ConversionRun(window, &summary);
        return summary;
    }

    std::string scratch;
    MessageBoxRecorder boxes;
};

TEST_F(CrashRunTest, ACrashingCompressorEndsTheRunWithTheReportAndAPlayableVideo) {
    compressCalls = 0;
    crashOnCompress = 4; // three frames are in the video when it crashes

    RecordingRunWindow window(SettingsSource{scratch + "/kinoloom.ini", {}, true});
    RunSummary summary = Run(window);
    EXPECT_EQ(summary.outcome, RunOutcome::Fault);
    EXPECT_EQ(summary.framesWritten, 3);
    EXPECT_EQ(window.posted, (std::vector<std::string>{"RunEnded 20", "Stop"}));

    // The report, beside this executable, carries the crash.
    std::string reportPath = SystemReportPath();
    EXPECT_EQ(reportPath.substr(0, reportPath.rfind('/') + 1),
              KINOLOOM_BINARY_DIR "/tests/diagnostics_report/crash_run/");
    std::string report = readFile(reportPath);
    EXPECT_NE(report.find("ExceptionCode                       0xc0000005 - -1073741819\r\n"),
              std::string::npos)
        << report;
    size_t addressAt = report.find("ExceptionAddress                    0x");
    ASSERT_NE(addressAt, std::string::npos);
    unsigned reportedAddress = 0;
    ASSERT_EQ(std::sscanf(report.c_str() + addressAt + 36, "0x%x", &reportedAddress), 1);
    EXPECT_NE(reportedAddress, 0u);

    // String 11 with the code and the same address, in an error box captioned string 5.
    std::vector<MessageBoxRequest> shown = boxes.boxes();
    ASSERT_EQ(shown.size(), 1u);
    char expected[1024];
    std::snprintf(expected, sizeof expected, LoadString(11).c_str(), 0xC0000005u, reportedAddress);
    EXPECT_EQ(shown[0].text, expected);
    EXPECT_EQ(shown[0].shownCaption(), LoadString(5));
    EXPECT_EQ(shown[0].flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(shown[0].text.rfind("Exception #1 Code 0xc0000005 at location 0x", 0), 0u);

    // The frames written before the crash make a complete video.
    EXPECT_EQ(decodedFrames(scratch + "/Kinoloom.avi"), "3");

    // The same process, the same thread: the next run is guarded again and completes.
    compressCalls = 0;
    crashOnCompress = 0;
    boxes.clear();
    RecordingRunWindow second(SettingsSource{scratch + "/kinoloom.ini", {}, true});
    RunSummary again = Run(second);
    EXPECT_EQ(again.outcome, RunOutcome::Finished);
    EXPECT_EQ(again.framesWritten, 9);
    EXPECT_EQ(second.posted, (std::vector<std::string>{"RunEnded 21", "Stop"}));
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(decodedFrames(scratch + "/Kinoloom.avi"), "9");
}

} // namespace
