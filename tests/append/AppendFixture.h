// Pictures, runs and readings for the tests of adding pictures to a video.
#pragma once

#include "support/TestTools.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern const std::string Program;

// `count` pictures pic0000.jpg ... of a test pattern that moves every third picture, so
// each picture comes thrice in a row: a Difference above 0 leaves the repeats out.
void MakeRepeatingPictures(const std::string& folder, int count, int width, int height);
// Copies pictures first .. first + count - 1 of `from` into `to`.
void CopyPictures(const std::string& from, const std::string& to, int first, int count);

// The convert command for `pictures` into `output`, in name order, with the settings file
// `settings`, the text stream and the subtitles, and `extra` options.
std::vector<std::string> ConvertCommand(const std::string& pictures, const std::string& output,
                                        const std::string& settings,
                                        const std::vector<std::string>& extra = {});

// ffmpeg's framemd5 lines of the stream ("v" or "s"; the text packets copied as they are).
std::vector<std::string> FrameSums(const std::string& video, const std::string& stream);
// "" when `got` is `want` (or, with `prefix`, its beginning); otherwise what differs: both
// frame counts and the first frame that differs, as both framemd5 lines give it.
std::string FramesDiffer(const std::vector<std::string>& got, const std::vector<std::string>& want,
                         bool prefix = false);
// Where ffprobe finds each packet of the stream: its offset and size in the file.
std::vector<std::pair<int64_t, int64_t>> PacketPlaces(const std::string& video,
                                                      const std::string& stream);
std::vector<uint8_t> FileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
int64_t FileSize(const std::string& path);
