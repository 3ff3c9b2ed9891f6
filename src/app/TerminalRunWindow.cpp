/*
 * Shows a conversion run on a terminal, then turns its summary into text and an exit status.
 * During the run the setters store range and position, and SetProgressText draws them as one line
 * on standard error, rewritten in place; messages wipe that line first. Afterwards ReportRunEnd
 * sends the reason for a failure to standard error and RunEndReport's text to standard output. The
 * progress fields are guarded by mutex_, which ClearProgressLine locks itself, so a method must
 * not hold it when calling that one.
 */
#include "app/TerminalRunWindow.h"

#include "compression/CodecChoice.h"
#include "platform/avifile/AviFile.h"
#include "platform/process/Terminal.h"
#include "platform/ui/MessageBox.h"
#include "platform/vcm/Vcm.h"
#include "resources/StringTable.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

int TerminalWidth() {
    return StandardErrorColumns();
}

// Hours appear only from 3600 seconds on: 125 gives "2:05" and 3725 gives "1:02:05", since 3725 /
// 60 is 62 and 62 % 60 is 2.
std::string Duration(long seconds) {
    char text[32];
    if (seconds >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
    }
    return text;
}

// canonical needs the file to exist. When the path cannot be resolved, the error code is set
// instead of an exception thrown, and the path is returned as given.
std::string AbsolutePath(const std::string& path) {
    std::error_code unresolved;
    const std::filesystem::path resolved = std::filesystem::canonical(path, unresolved);
    return unresolved ? path : resolved.string();
}

std::string OutcomeText(RunOutcome outcome) {
    switch (outcome) {
    case RunOutcome::Finished:
        return "finished";
    case RunOutcome::Stopped:
        return "stopped";
    case RunOutcome::NoMemory:
        return "not enough memory for the picture list";
    case RunOutcome::NoPictures:
        return "no pictures match in the picture folder";
    case RunOutcome::OpenFailed:
        return "the video file could not be created";
    case RunOutcome::FirstPictureFailed:
        return "no picture could be decoded";
    case RunOutcome::NotColour:
        return "no picture is a colour (24-bit) picture";
    case RunOutcome::StreamSetupFailed:
        return "the video streams could not be set up";
    case RunOutcome::Cancelled:
        return "no compressor was chosen";
    case RunOutcome::WriteFailed:
        return "writing the video failed";
    case RunOutcome::Fault:
        return "a processor fault ended the run";
    case RunOutcome::AppendRefused:
        return "no pictures were added to the video";
    case RunOutcome::NoNewPictures:
        return "no new pictures";
    }
    return "ended";
}

// A stopped run can count as made too. Finished with 0 frames written and appended false is not
// made; with appended true and a videoStatus of 0 it is.
bool VideoMade(const RunSummary& summary) {
    // A night whose new pictures were all left out (too like the last frame) leaves the
    // video as whole as it was.
    return (summary.outcome == RunOutcome::Finished || summary.outcome == RunOutcome::Stopped) &&
           summary.videoStatus == 0 && (summary.framesWritten > 0 || summary.appended);
}

const char* NoteKindText(PictureNote::Kind kind) {
    switch (kind) {
    case PictureNote::Kind::Failed:
        return "failed";
    case PictureNote::Kind::OtherSize:
        return "another size";
    case PictureNote::Kind::KeptWithWarning:
        return "kept with a warning";
    }
    return "";
}

} // namespace

int RunExitStatus(const RunSummary& summary) {
    // Nothing new to add is a night like any other: the video is as it should be.
    if (summary.outcome == RunOutcome::NoNewPictures)
        return 0;
    return VideoMade(summary) ? 0 : 1;
}

std::string RunEndReport(const RunSummary& summary) {
    std::string text;
    char line[512];
    if (summary.pictureCount > 0) {
        std::snprintf(line, sizeof line,
                      "Summary: %d written, %d left out as identical, %d of another size, "
                      "%d failed, %d kept with a warning\n",
                      summary.framesWritten, summary.leftOutIdentical, summary.leftOutOtherSize,
                      summary.picturesFailed, summary.keptWithWarning);
        text += line;
        if (summary.picturesOverLimit > 0) {
            text += "  " + std::to_string(summary.picturesOverLimit) +
                    " more pictures were past MaxFiles and not looked at\n";
        }
        for (const PictureNote& note : summary.notes) {
            text += std::string("  ") + NoteKindText(note.kind) + ": " + note.name;
            if (!note.reason.empty()) {
                text += " (" + note.reason + ")";
            }
            text += "\n";
        }
    }
    for (const std::string& remark : summary.remarks) {
        text += remark + "\n";
    }
    if (!summary.runLogPath.empty()) {
        text += "Run log: " + AbsolutePath(summary.runLogPath) + "\n";
    }
    if (!summary.removedSubtitlePath.empty()) {
        text += "Removed the previous video's subtitle file: " +
                AbsolutePath(summary.removedSubtitlePath) + "\n";
    }

    // These two outcomes have a closing line of their own and return here, so the frame counts
    // below are not printed for them.
    if (summary.outcome == RunOutcome::NoNewPictures || summary.outcome == RunOutcome::AppendRefused) {
        text += std::string(summary.outcome == RunOutcome::NoNewPictures ? "Finished: no new pictures"
                                                                          : "Failed") +
                "; the video is as it was\n";
        return text;
    }
    const bool made = VideoMade(summary);
    // Does not depend on made: a run that failed after writing 40 frames says "Failed: 40 frames
    // written" and still names the video, as long as videoPath is set.
    const bool anyFrames =
        (summary.framesWritten > 0 || summary.appended) && !summary.videoPath.empty();
    const std::string where =
        anyFrames ? "video: " + AbsolutePath(summary.videoPath) : std::string("no video was written");
    std::snprintf(line, sizeof line, "%s: %d frames written, %d left out, %d failed; ",
                  made ? (summary.outcome == RunOutcome::Stopped ? "Stopped" : "Finished")
                       : "Failed",
                  summary.framesWritten, summary.picturesLeftOut, summary.picturesFailed);
    // The path is joined on outside the 512-byte buffer, so a long one is not cut short.
    text += line + where + "\n";
    return text;
}

// The reason is flushed before the report is written, so it comes first where both streams end in
// the same place. NoNewPictures does not pass VideoMade either, so it gets a reason line too,
// though its status is 0.
int ReportRunEnd(const RunSummary& summary) {
    if (!VideoMade(summary)) {
        std::fprintf(stderr, "kinoloom: %s\n", OutcomeText(summary.outcome).c_str());
        std::fflush(stderr);
    }
    const std::string report = RunEndReport(summary);
    std::fputs(report.c_str(), stdout);
    std::fflush(stdout);
    return RunExitStatus(summary);
}

std::string FourCCText(FOURCC code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

std::string NoPictureFolderGuidance(const SettingsSource& settings) {
    return "kinoloom: no picture folder is set.\n"
           "Name one on the command line (kinoloom convert PICTURE_DIR), or set JPGPath in\n"
           "section [Config] of " +
           settings.path + " (the desktop program's Configure dialog does that).";
}

// The codec is read from settings_, not from the parameter, which has been moved from by then.
// This relies on settings_ being declared before codec_ in the class.
TerminalRunWindow::TerminalRunWindow(SettingsSource settings, bool showProgress)
    : settings_(std::move(settings)), codec_(settings_.codec.value_or(CodecRequest{})),
      showProgress_(showProgress) {}

void TerminalRunWindow::ClearProgressLine() {
    std::lock_guard lock(mutex_);
    if (lineShown_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        lineShown_ = false;
    }
}

void TerminalRunWindow::SetStatusLine(const std::string& text) {
    // Only the texts that tell of a picture are worth a line; "Processing" is the bar.
    if (!showProgress_ || text == LoadString(22)) {
        return;
    }
    ClearProgressLine();
    std::fprintf(stderr, "kinoloom: %s\n", text.c_str());
    std::fflush(stderr);
}

// Always told, on a terminal or not: the run uses another value than the file says.
void TerminalRunWindow::ReportSettingsWarning(const std::string& text) {
    ClearProgressLine();
    std::fprintf(stderr, "kinoloom: %s\n", text.c_str());
    std::fflush(stderr);
}

void TerminalRunWindow::SetProgressRange(int, int high) {
    std::lock_guard lock(mutex_);
    high_ = high;
}

void TerminalRunWindow::SetProgressPosition(int position) {
    std::lock_guard lock(mutex_);
    // The clock starts at the first position reported, not at construction, so earlier time is
    // left out of the estimate.
    if (!started_) {
        started_ = true;
        start_ = std::chrono::steady_clock::now();
    }
    position_ = position;
}

void TerminalRunWindow::SetProgressText(const std::string& text) {
    if (!showProgress_) {
        return;
    }
    std::lock_guard lock(mutex_);
    // high_ is the last position and counting starts at 0, hence the + 1: with high_ at 199 and
    // position 50 the count is 200 and the line shows 25%.
    const int count = high_ + 1;
    const int percent = count > 0 ? position_ * 100 / count : 0;
    std::string line = text;
    for (char& c : line) {
        if (c == '\t') {
            c = ' ';
        }
    }
    char head[16];
    std::snprintf(head, sizeof head, "%3d%% ", percent);
    line = head + line;
    if (position_ > 0) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // Average time per position times the positions left, rounded to whole seconds: 10 seconds
        // for 50 of 200 gives 0.2 * 150 = 30, shown as "0:30". The test for a position above 0
        // keeps the division valid and also means that start_ has been set.
        const long left = static_cast<long>(elapsed / position_ * (count - position_) + 0.5);
        line += "  (about " + Duration(left) + " left)";
    }
    // One column stays free, as a line that fills the width can wrap, and a carriage return would
    // then go back to the start of the second row only.
    const size_t width = static_cast<size_t>(TerminalWidth() - 1);
    if (line.size() > width) {
        line.resize(width);
    }
    std::fprintf(stderr, "\r\033[K%s", line.c_str());
    std::fflush(stderr);
    lineShown_ = true;
}

void TerminalRunWindow::PostRunEnded(int result) {
    std::lock_guard lock(mutex_);
    runEnded_ = result;
}

void TerminalRunWindow::ShowConfigureDialog() {
    ClearProgressLine();
    configureAsked_ = true;
    std::fprintf(stderr, "%s\n", NoPictureFolderGuidance(settings_).c_str());
}

// Answers from the codec request fixed at construction. A compressor is opened just to ask whether
// it takes this frame format and is closed whatever it says; a refusal prints advice and returns
// nullopt. Uncompressed frames need no compressor, so they skip the query and carry quality 100
// whatever was requested.
std::optional<CodecChoice> TerminalRunWindow::ShowCodecDialog(const BITMAPINFOHEADER& firstFrame) {
    if (codec_.fccHandler != comptypeDIB) {
        HIC compressor = ICOpen(ICTYPE_VIDEO, codec_.fccHandler, ICMODE_QUERY);
        const bool accepted =
            compressor && ICCompressQuery(compressor, &firstFrame, nullptr) == ICERR_OK;
        if (compressor) {
            ICClose(compressor);
        }
        if (!accepted) {
            ClearProgressLine();
            std::fprintf(stderr,
                         "kinoloom: the compressor %s does not take %dx%d frames of %d bits; "
                         "choose another one (kinoloom codecs --width %d --height %d)\n",
                         FourCCText(codec_.fccHandler).c_str(), firstFrame.biWidth,
                         firstFrame.biHeight, firstFrame.biBitCount, firstFrame.biWidth,
                         firstFrame.biHeight);
            return std::nullopt;
        }
    }
    return CodecChoice{codec_.fccHandler, codec_.fccHandler == comptypeDIB ? 100 : codec_.quality};
}
