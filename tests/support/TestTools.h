// Helpers for tests that work with files and programs: scratch folders, text files, real
// JPEG files made with ffmpeg, and what ffprobe (a reader we did not write) sees in a video.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// Runs a program from an argument vector (no shell) and collects what it printed.
CommandResult RunCommand(const std::vector<std::string>& argv);

// A program started from an argument vector (no shell) with its standard output on a pipe,
// for tests that signal it while it runs and then read what it printed.
class RunningProgram {
public:
    explicit RunningProgram(const std::vector<std::string>& argv);
    ~RunningProgram(); // ends and waits for a program the test did not finish
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool started() const { return pid_ > 0; }
    int pid() const { return pid_; }
    void signal(int number) const;
    // Reads its standard output until it closes, then waits for the program; the wait
    // status (WIFEXITED ...), or -1 when it was never started.
    int finish(std::string* output);

private:
    int pid_ = -1;
    int output_ = -1;
};

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Writes `count` JPEG pictures of a moving test pattern to folder/<prefix>NNN.jpg
// (NNN from 000) and gives them modification times one second apart, in order.
std::vector<std::string> MakePictures(const std::string& folder, int count, int width = 64,
                                      int height = 48, const std::string& prefix = "img");
// One JPEG picture of a single colour (colour names as ffmpeg knows them), or grayscale.
void MakePicture(const std::string& path, int width, int height, const std::string& colour = "red",
                 bool grayscale = false);
void CopyFile(const std::string& from, const std::string& to);
void SetModifiedTime(const std::string& path, long secondsSinceEpoch);
void WriteTextFile(const std::string& path, const std::string& text);
std::string ReadTextFile(const std::string& path);
bool FileExists(const std::string& path);
// The names in a folder, sorted, without "." and ".."; none when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder);

// Number of video frames ffmpeg decodes from the file (every frame decoded), -1 on failure.
int DecodedFrameCount(const std::string& video);
// The video's frames as they are stored, in order, copied out by ffmpeg into `folder` (made
// when missing); nothing when ffmpeg fails.
std::optional<std::vector<std::string>> StoredFrames(const std::string& video,
                                                     const std::string& folder);
// One ffprobe entry, e.g. ProbeValue(v, "format_tags=copyright").
std::string ProbeValue(const std::string& video, const std::string& entries,
                       const std::string& streams = "");
// Positions (pts) of the packets of the first subtitle (text) stream.
std::vector<long> TextSamplePositions(const std::string& video);

// The settings file text: [Config] with the given "Key=value" lines, then [Codec] lines.
std::string SettingsText(const std::vector<std::string>& config,
                         const std::vector<std::string>& codec = {});
