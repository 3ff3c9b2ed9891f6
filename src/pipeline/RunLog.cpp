// The run log is written straight through (an unbuffered stream): whatever a run got to
// before it stopped is in the file, and another program can read it meanwhile.
//
// The header's time is "%H:%M" (hours and minutes, no seconds) and the date the long form
// "%A, %d %B %Y", both in the local time zone and the program's locale.
#include "pipeline/RunLog.h"

#include "resources/Messages.h"

#include <cstdio>

struct RunLog {
    std::FILE* file = nullptr;
};

namespace {


} // namespace

RunLog* CreateRunLog(const std::string& path) {
    // "e": close-on-exec, so decoder children do not inherit the log.
    std::FILE* file = std::fopen(path.c_str(), "wbe");
    if (file == nullptr) {
        return nullptr;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    auto* log = new RunLog{file};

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
    // Results are not examined: a log that cannot be written must not stop the run.
    if (length > 0) {
        std::fwrite(bytes, 1, length, log->file);
    }
}

void WriteRunLog(RunLog* log, const std::string& text) {
    WriteRunLog(log, text.data(), text.size());
}

void CloseRunLog(RunLog* log) {
    if (log == nullptr) {
        return;
    }
    std::fflush(log->file);
    std::fclose(log->file);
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
        return messages::ElapsedMinutes(minutes, seconds, pictureNumber, picturesLeftOut, count,
                                        fileName);
    }
    return messages::ElapsedHours(static_cast<int>(hours), minutes, seconds, pictureNumber,
                                  picturesLeftOut, count, fileName);
}
