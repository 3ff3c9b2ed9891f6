// The run log: a text file beside the executable recording each picture, what the decoder
// printed, and the deviation of each measured frame.
#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>

struct RunLog;

// Creates (replacing) the log at `path` and writes its header; nullptr when it cannot.
RunLog* CreateRunLog(const std::string& path);
// Writes bytes unchanged; nothing when `log` is nullptr. Results are not checked.
void WriteRunLog(RunLog* log, const void* bytes, size_t length);
void WriteRunLog(RunLog* log, const std::string& text);
// Flushes and closes; nothing when `log` is nullptr.
void CloseRunLog(RunLog* log);

// The open log as an owner: closed when it goes.
struct RunLogCloser {
    void operator()(RunLog* log) const { CloseRunLog(log); }
};
using RunLogFile = std::unique_ptr<RunLog, RunLogCloser>;

// "Elapsed m:ss \tFile n (left out) of count    name" (strings 18 and 27).
std::string ElapsedTimeLine(std::time_t start, std::time_t now, int pictureNumber,
                            int picturesLeftOut, int count, const std::string& fileName);
