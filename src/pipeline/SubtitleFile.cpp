#include "pipeline/SubtitleFile.h"

#include "platform/files/FileBytes.h"
#include "platform/files/TemporaryFile.h"
#include <fstream>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

// Milliseconds of the frame's start, rounded half up: frame * 1000 / fps in whole numbers.
int64_t StartMilliseconds(int64_t frame, int framesPerSec) {
    const int64_t rate = framesPerSec < 1 ? 1 : framesPerSec;
    // Doubling both sides keeps the added half a whole number: frame 2 at 30 a second gives (4000
    // + 30) / 60 = 67.
    return (frame * 2000 + rate) / (2 * rate);
}

// The length of the UTF-8 sequence starting at text[at], or 0 when it is not one.
size_t Utf8SequenceLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    // The smallest value that needs this many bytes: C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    unsigned minimum = 0;
    unsigned value = 0;
    if (lead < 0x80) {
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Keeps the text on one line, because a line break inside a name could form the blank line that
// ends a cue.
void AppendCleanLine(std::string& out, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = Utf8SequenceLength(text, at);
        if (length == 0) {
            // A bad byte becomes U+FFFD and only that byte is skipped, so a valid character right
            // after it is still found.
            out += "\xEF\xBF\xBD";
            ++at;
            continue;
        }
        const char c = text[at];
        if (length == 1 && (c == '\n' || c == '\r')) {
            out += ' ';
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
}

} // namespace

// Frame 1 at 30 a second gives "00:00:00,033". Hours are not wrapped at 24.
std::string SubtitleTime(int64_t frame, int framesPerSec) {
    const int64_t total = StartMilliseconds(frame, framesPerSec);
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld",
                  static_cast<long long>(total / 3600000),
                  static_cast<long long>(total / 60000 % 60),
                  static_cast<long long>(total / 1000 % 60), static_cast<long long>(total % 1000));
    return text;
}

std::string CaptureTimeText(const JpegCaptureTime& taken) {
    if (!taken.present) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", taken.year, taken.month,
                  taken.day, taken.hour, taken.minute, taken.second);
    std::string digits;
    // Digits are kept as written, "50" as ".50", up to the first other character.
    for (const char c : taken.subSecondDigits) {
        if (c < '0' || c > '9') {
            break;
        }
        digits += c;
    }
    return digits.empty() ? std::string(text) : std::string(text) + "." + digits;
}

std::string SubtitleText(const std::string& fileName, const std::string& captureTime) {
    std::string text;
    AppendCleanLine(text, fileName);
    if (!captureTime.empty()) {
        text += '\n';
        AppendCleanLine(text, captureTime);
    }
    return text;
}

FileResult OpenSubtitleFile(SubtitleFile& subtitles, const std::string& subtitlePath,
                            int framesPerSec) {
    subtitles.framesPerSec = framesPerSec < 1 ? 1 : framesPerSec;
    subtitles.cues = 0;
    subtitles.cueEnds.clear();
    subtitles.cueFrames.clear();
    subtitles.result = subtitles.file.Create(subtitlePath);
    return subtitles.result;
}

FileResult ContinueSubtitleFile(SubtitleFile& subtitles, const std::string& subtitlePath,
                                int framesPerSec, int64_t framesBefore) {
    if (!OpenSubtitleFile(subtitles, subtitlePath, framesPerSec))
        return subtitles.result;
    subtitles.framesBefore = framesBefore;
    // Only a file of ours goes on; anyone else's is replaced as a new video's would be.
    if (!IsOurSubtitleFile(subtitlePath))
        return subtitles.result;
    std::ifstream existing(subtitlePath, std::ios::binary);
    std::vector<char> block(1 << 16);
    char previous = 0;
    while (existing && subtitles.result) {
        existing.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<size_t>(existing.gcount());
        if (got == 0)
            break;
        // Each cue ends with a blank line: the cues so far number this run's after them
        // (fewer than the frames when a killed run left the file behind the video).
        for (size_t i = 0; i < got; ++i) {
            if (block[i] == '\n' && previous == '\n')
                ++subtitles.cuesBefore;
            previous = block[i];
        }
        subtitles.result = subtitles.file.Append(block.data(), got);
        subtitles.bytesBefore += got;
    }
    return subtitles.result;
}

FileResult AddSubtitleCue(SubtitleFile& subtitles, int32_t framePosition, const std::string& text) {
    if (!subtitles.result || !subtitles.file.IsOpen()) {
        return subtitles.result;
    }
    // A blank line ends a cue, so an empty name still gets a visible line of its own.
    const std::string body = text.empty() ? std::string(" ") : text;
    const int64_t frame = subtitles.framesBefore + framePosition;
    const std::string cue = std::to_string(subtitles.cuesBefore + subtitles.cues + 1) + "\n" +
                            SubtitleTime(frame, subtitles.framesPerSec) + " --> " +
                            SubtitleTime(frame + 1, subtitles.framesPerSec) + "\n" + body +
                            "\n\n";
    subtitles.result = subtitles.file.Append(cue.data(), cue.size());
    if (subtitles.result) {
        ++subtitles.cues;
        const uint64_t start =
            subtitles.cueEnds.empty() ? subtitles.bytesBefore : subtitles.cueEnds.back();
        subtitles.cueEnds.push_back(start + cue.size());
        subtitles.cueFrames.push_back(framePosition);
    }
    return subtitles.result;
}

FileResult FinishSubtitleFile(SubtitleFile& subtitles, int64_t framesOnDisk) {
    if (!subtitles.file.IsOpen()) {
        return subtitles.result;
    }
    // Cues are added as frames are handed over; a late write failure can leave the last
    // ones naming frames the video never got.
    size_t kept = 0;
    while (kept < subtitles.cueFrames.size() && subtitles.cueFrames[kept] < framesOnDisk) {
        ++kept;
    }
    if (subtitles.result && kept < subtitles.cueFrames.size()) {
        subtitles.result = subtitles.file.Truncate(
            kept == 0 ? subtitles.bytesBefore : subtitles.cueEnds[kept - 1]);
        subtitles.cues = static_cast<int32_t>(kept);
        subtitles.cueEnds.resize(kept);
        subtitles.cueFrames.resize(kept);
    }
    if (!subtitles.result || subtitles.cues == 0) {
        subtitles.file.GiveUp();
        return subtitles.result;
    }
    subtitles.result = subtitles.file.Publish();
    return subtitles.result;
}

namespace {

// The next line (without its '\n'), or nothing at the end of the text or when the line has
// no '\n' after it.
std::optional<std::string_view> nextLine(std::string_view& text) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return line;
}

// "HH:MM:SS,mmm" as written by SubtitleTime, in milliseconds; -1 when it is not.
int64_t timeOf(std::string_view text) {
    if (text.size() < 12 || text[text.size() - 4] != ',' || text[text.size() - 7] != ':' ||
        text[text.size() - 10] != ':') {
        return -1;
    }
    int64_t parts[4] = {0, 0, 0, 0};
    size_t part = 0;
    size_t digits = 0;
    for (const char c : text) {
        if (c == ':' || c == ',') {
            if (digits == 0 || ++part > 3) {
                return -1;
            }
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 9) {
            parts[part] = parts[part] * 10 + (c - '0');
            ++digits;
        } else {
            return -1;
        }
    }
    if (part != 3 || parts[1] > 59 || parts[2] > 59 || parts[3] > 999) {
        return -1;
    }
    return ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000 + parts[3];
}

} // namespace

bool IsOurSubtitleText(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    int64_t previousEnd = 0;
    for (int64_t number = 1; !text.empty(); ++number) {
        const auto numberLine = nextLine(text);
        const auto timeLine = nextLine(text);
        if (!numberLine || *numberLine != std::to_string(number) || !timeLine) {
            return false;
        }
        const size_t arrow = timeLine->find(" --> ");
        if (arrow == std::string_view::npos) {
            return false;
        }
        const int64_t start = timeOf(timeLine->substr(0, arrow));
        const int64_t end = timeOf(timeLine->substr(arrow + 5));
        if (start != previousEnd || end <= start) {
            return false;
        }
        previousEnd = end;
        // One or two lines of text (the name, and the capture time), then a blank line.
        int lines = 0;
        for (;;) {
            const auto line = nextLine(text);
            if (!line || line->find('\r') != std::string_view::npos) {
                return false;
            }
            if (line->empty()) {
                break;
            }
            ++lines;
        }
        if (lines < 1 || lines > 2) {
            return false;
        }
    }
    return true;
}

bool IsOurSubtitleFile(const std::string& subtitlePath) {
    // Far more than the cues of any video this program makes.
    constexpr uint64_t LargestSubtitleFile = uint64_t{1} << 30;
    if (KindOfPath(subtitlePath) != PathKind::RegularFile) {
        return false;
    }
    const FileBytes file = ReadFileBytes(subtitlePath, LargestSubtitleFile);
    return file.ok &&
           IsOurSubtitleText(std::string_view(reinterpret_cast<const char*>(file.bytes.data()),
                                              file.bytes.size()));
}

bool RemoveEarlierSubtitleFile(const std::string& subtitlePath) {
    if (!IsOurSubtitleFile(subtitlePath)) {
        return false;
    }
    std::error_code failed;
    return std::filesystem::remove(subtitlePath, failed);
}
