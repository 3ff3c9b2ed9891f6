// The string table's texts that take values, one named function each. The texts stay in
// the string table; these only fill them in, so a caller names the message it shows and
// hands over typed values instead of an id and a matching argument list.
#pragma once

#include <string>

namespace messages {

// 6: writing the video failed; `reason` is the system's text.
std::string WriteFailed(const std::string& reason);
// 7: the name of the picture a frame came from, as the subtitle stream holds it.
std::string PictureName(const std::string& fileName);
// 9: where the video goes.
std::string OutputNotice(const std::string& videoName);
// 10: the video file could not be opened.
std::string OpenFailed(const std::string& path, const std::string& reason);
// 11: a processor fault during the run.
std::string ProcessorFault(unsigned code, unsigned address);
// 12: a picture whose size differs from the first one's.
std::string PictureOfAnotherSize(const std::string& fileName);
// 13: a picture the decoder could not convert; `folder` ends in its '/'.
std::string ConversionFailure(const std::string& folder, const std::string& name);
// 14: the decoder program could not be started.
std::string DecoderStartFailure(const std::string& decoder);
// 18: progress of a run shorter than an hour.
std::string ElapsedMinutes(int minutes, int seconds, int pictureNumber, int picturesLeftOut,
                           int count, const std::string& fileName);
// 19: the About box's version line.
std::string VersionLine(const std::string& version);
// 23: a failed video call; `hint` is empty or starts with a line break.
std::string AviError(const std::string& function, const std::string& errorText, unsigned code,
                     const std::string& hint);
// 24: where the system report was written.
std::string SystemReportWritten(const std::string& path);
// 27: progress of a run of an hour or more.
std::string ElapsedHours(int hours, int minutes, int seconds, int pictureNumber,
                         int picturesLeftOut, int count, const std::string& fileName);
// 28: the run takes only the first `maxFiles` pictures.
std::string TooManyPictures(int maxFiles);

} // namespace messages
