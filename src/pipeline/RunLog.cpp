// The run log is written straight through with write(): nothing is buffered, so whatever a
// run got to before it stopped is in the file, and another program can read it meanwhile.
//
// The header's time is "%H:%M" (hours and minutes, no seconds) and the date the long form
// "%A, %d %B %Y", both in the local time zone and the program's locale.
#include "pipeline/RunLog.h"

#include "resources/FormatText.h"
#include "resources/StringTable.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

struct RunLog {
    int fd = -1;
};

namespace {

constexpr unsigned ElapsedMinutesString = 18;
constexpr unsigned ElapsedHoursString = 27;

} // namespace

RunLog* CreateRunLog(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return nullptr;
    }
    auto* log = new RunLog{fd};

    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char time[64] = "";
    char date[64] = "";
    std::strftime(time, sizeof(time), "%H:%M", &local);
    std::strftime(date, sizeof(date), "%A, %d %B %Y", &local);
    WriteRunLog(log, std::string(time) + " " + date + "\n\n");
    return log;
}

void WriteRunLog(RunLog* log, const void* bytes, size_t length) {
    if (log == nullptr) {
        return;
    }
    // Results are not examined: a log that cannot be written must not stop the run. A short
    // write is carried on, so the bytes that do arrive are in order.
    const auto* data = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t written = write(log->fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

void WriteRunLog(RunLog* log, const std::string& text) {
    WriteRunLog(log, text.data(), text.size());
}

void CloseRunLog(RunLog* log) {
    if (log == nullptr) {
        return;
    }
    fsync(log->fd);
    close(log->fd);
    delete log;
}

std::string ElapsedTimeLine(std::time_t start, std::time_t now, int pictureNumber,
                            int picturesLeftOut, int count, const std::string& fileName) {
    // A clock set back during the run shows 0:00 rather than negative minutes.
    long long elapsed = now > start ? static_cast<long long>(now - start) : 0;
    long long hours = 0;
    if (elapsed >= 3600) {
        hours = elapsed / 3600;
        elapsed %= 3600;
    }
    const int minutes = static_cast<int>(elapsed / 60);
    const int seconds = static_cast<int>(elapsed % 60);
    if (hours == 0) {
        return FormatText(LoadString(ElapsedMinutesString).c_str(), minutes, seconds, pictureNumber,
                          picturesLeftOut, count, fileName.c_str());
    }
    return FormatText(LoadString(ElapsedHoursString).c_str(), static_cast<int>(hours), minutes,
                      seconds, pictureNumber, picturesLeftOut, count, fileName.c_str());
}
