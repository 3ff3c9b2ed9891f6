// Turning one picture into the temporary BMP by running the decoder as a child process.
#pragma once

#include <atomic>
#include <string>

class RunWindow;
struct RunLog;

// On once the decoder could not be started, for as long as the program runs; limits that
// message box to once.
extern std::atomic<bool> DecoderStartFailureShown;

// The decoder's path: "djpeg" (with the platform's executable suffix) beside the executable.
std::string DecoderPath();

// Runs the decoder on folder + fileName, writing the BMP to bmpPath; its output goes to
// `log` (when given) after the file name and CR LF. Non-zero when the decoder ran and
// exited with 0; on failure the reason is in the window's status line.
int DecodePicture(RunWindow& window, const std::string& folder, const std::string& fileName,
                  const std::string& bmpPath, RunLog* log);

// The same with the decoder at `decoderPath`: for callers (and tests) that keep the decoder
// somewhere else.
int DecodePictureWith(const std::string& decoderPath, RunWindow& window, const std::string& folder,
                      const std::string& fileName, const std::string& bmpPath, RunLog* log);
