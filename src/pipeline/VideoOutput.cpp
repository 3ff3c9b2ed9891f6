#include "pipeline/VideoOutput.h"

#include "diagnostics/ErrorReporting.h"
#include "pipeline/FrameBitmap.h"
#include "pipeline/InfoList.h"
#include "pipeline/RunWindow.h"
#include "platform/ui/MessageBox.h"
#include "resources/FormatText.h"
#include "resources/StringTable.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <unistd.h>

namespace {

constexpr unsigned ErrorBox = MB_ICONHAND | MB_SYSTEMMODAL;
constexpr FOURCC TextHandlerDRAW = mmioFOURCC('D', 'R', 'A', 'W');

void ShowRunError(const std::string& text) {
    ShowMessageBox(text, LoadString(5).c_str(), ErrorBox);
}

int CurrentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

} // namespace

int OpenVideoOutput(VideoOutput& video, const std::string& videoPath) {
    AVIFileInit();
    video.libraryStarted = true;
    // An older video of this name goes even when the run fails later.
    unlink(videoPath.c_str());
    SetLastError(0);
    video.status = AVIFileOpenA(&video.file, videoPath.c_str(), OF_WRITE | OF_CREATE, nullptr);
    if (video.status != AVIERR_OK) {
        const DWORD error = GetLastError();
        video.file = nullptr;
        ShowRunError(FormatStringId(10, videoPath.c_str(), GetErrorText(error).c_str()));
        return 0;
    }
    return 1;
}

StreamSetup SetUpVideoStreams(VideoOutput& video, RunWindow& window, const SettingsSource& settings,
                              const FrameBitmap& firstFrame, const VideoStreamSettings& stream) {
    const BITMAPINFOHEADER& header = firstFrame.header();
    video.framesPerSec = stream.framesPerSec > 0 ? stream.framesPerSec : 1;

    AVISTREAMINFOA videoInfo{};
    videoInfo.fccType = streamtypeVIDEO;
    videoInfo.fccHandler = 0;
    videoInfo.dwScale = 1;
    videoInfo.dwRate = static_cast<DWORD>(video.framesPerSec);
    videoInfo.dwSuggestedBufferSize = 0;
    videoInfo.dwQuality = 10000;
    videoInfo.rcFrame = {0, 0, header.biWidth, header.biHeight};
    SetLastError(0);
    video.status = AVIFileCreateStreamA(video.file, &video.videoStream, &videoInfo);
    if (video.status != AVIERR_OK) {
        const DWORD error = GetLastError();
        video.videoStream = nullptr;
        ShowRunError(FormatStringId(6, GetErrorText(error).c_str()));
        return StreamSetup::Failed;
    }

    AVICOMPRESSOPTIONS options{};
    const auto showCodecDialog = [&window](const BITMAPINFOHEADER& firstFrame) {
        return window.ShowCodecDialog(firstFrame);
    };
    if (ChooseCompressionOptions(showCodecDialog, settings, stream.rememberCodec, stream.autoRun,
                                 header, options) != CodecChoiceResult::Chosen) {
        return StreamSetup::Cancelled;
    }

    SetLastError(0);
    video.status =
        AVIMakeCompressedStream(&video.compressedStream, video.videoStream, &options, nullptr);
    if (video.status != AVIERR_OK) {
        video.compressedStream = nullptr;
        ReportAviError("AVIMakeCompressedStream", GetLastError(), video.status);
        return StreamSetup::Failed;
    }

    // The header and its colour table, as the first frame's block holds them.
    const LONG formatSize = static_cast<LONG>(firstFrame.pixelOffset());
    SetLastError(0);
    video.status = AVIStreamSetFormat(video.compressedStream, 0, firstFrame.block, formatSize);
    if (video.status != AVIERR_OK) {
        ReportAviError("AVIStreamSetFormat", GetLastError(), video.status);
        return StreamSetup::Failed;
    }

    if (stream.displayFileName != 0) {
        AVISTREAMINFOA textInfo{};
        textInfo.fccType = streamtypeTEXT;
        textInfo.fccHandler = TextHandlerDRAW;
        textInfo.dwScale = 1;
        textInfo.dwRate = static_cast<DWORD>(TextPositionsPerSecond(video.framesPerSec));
        textInfo.dwSuggestedBufferSize = 512;
        textInfo.rcFrame = {0, header.biHeight, header.biWidth, header.biHeight + 20};
        SetLastError(0);
        video.status = AVIFileCreateStreamA(video.file, &video.textStream, &textInfo);
        if (video.status != AVIERR_OK) {
            video.textStream = nullptr;
            ReportAviError("AVIFileCreateStream", GetLastError(), video.status);
            return StreamSetup::Failed;
        }
        const DWORD textFormat = 4;
        SetLastError(0);
        video.status = AVIStreamSetFormat(video.textStream, 0, &textFormat, sizeof textFormat);
        if (video.status != AVIERR_OK) {
            ReportAviError("AVIStreamSetFormat", GetLastError(), video.status);
            return StreamSetup::Failed;
        }
    }
    return StreamSetup::Ready;
}

HRESULT WriteVideoFrame(VideoOutput& video, const FrameBitmap& frame, LONG position) {
    const DWORD size = frame.header().biSizeImage;
    // The loader guarantees that biSizeImage bytes lie behind the header; refuse anything
    // that would read past the block all the same.
    if (frame.pixelOffset() + size > frame.blockSize || size > static_cast<DWORD>(INT32_MAX)) {
        video.status = AVIERR_BADSIZE;
        return video.status;
    }
    video.status = AVIStreamWrite(video.compressedStream, position, 1, frame.pixels(),
                                  static_cast<LONG>(size), AVIIF_KEYFRAME, nullptr, nullptr);
    return video.status;
}

int TextPositionsPerSecond(int framesPerSec) {
    return framesPerSec > kNamePositionsPerSecond ? framesPerSec : kNamePositionsPerSecond;
}

LONG NameSamplePosition(LONG framePosition, int framesPerSec) {
    const int64_t rate = framesPerSec > 0 ? framesPerSec : 1;
    // Up to 60 frames per second each name starts within a sixtieth of a second of its
    // frame; faster, two frames would share a position, so each frame gets its own.
    const int64_t position = rate > kNamePositionsPerSecond
                                 ? int64_t{framePosition}
                                 : int64_t{framePosition} * kNamePositionsPerSecond / rate;
    return position > INT32_MAX ? INT32_MAX : static_cast<LONG>(position);
}

HRESULT WriteVideoName(VideoOutput& video, const std::string& fileName, LONG framePosition) {
    const std::string text = FormatStringId(7, fileName.c_str());
    video.status = AVIStreamWrite(
        video.textStream, NameSamplePosition(framePosition, video.framesPerSec), 1, text.c_str(),
        static_cast<LONG>(text.size() + 1), AVIIF_KEYFRAME, nullptr, nullptr);
    return video.status;
}

HRESULT WriteVideoInfoList(VideoOutput& video) {
    const InfoListPayload payload = MakeInfoList(CurrentYear());
    video.status =
        AVIFileWriteData(video.file, ckidLIST, payload.data(), static_cast<LONG>(payload.size()));
    return video.status;
}

DWORD VideoWriteError(DWORD error) {
    // A file-size limit stops the video as a full disk does, and is told the same way.
    return error == static_cast<DWORD>(EFBIG) ? static_cast<DWORD>(ENOSPC) : error;
}

void CloseVideoOutput(VideoOutput& video) {
    if (video.file) {
        SetLastError(0);
        const HRESULT completed = AviFileComplete(video.file);
        const DWORD error = GetLastError();
        PAVISTREAM frames = video.compressedStream ? video.compressedStream : video.videoStream;
        video.framesOnDisk = frames ? AVIStreamLength(frames) : 0;
        if (completed != AVIERR_OK) {
            video.closeError = VideoWriteError(error);
            if (video.status == AVIERR_OK)
                video.status = completed;
        }
    }
    if (video.videoStream) {
        AVIStreamRelease(video.videoStream);
        video.videoStream = nullptr;
    }
    if (video.compressedStream) {
        AVIStreamRelease(video.compressedStream);
        video.compressedStream = nullptr;
    }
    if (video.textStream) {
        AVIStreamRelease(video.textStream);
        video.textStream = nullptr;
    }
    if (video.file) {
        AVIFileRelease(video.file);
        video.file = nullptr;
    }
    if (video.libraryStarted) {
        AVIFileExit();
        video.libraryStarted = false;
    }
}
