/*
 * Turns typed values into finished messages: each function passes its values to Fill, which loads
 * the text by id and formats it. The compiler cannot check the values against a format loaded at
 * run time, so their number, order and types must be kept in step with StringTable.cpp by hand.
 */
#include "resources/Messages.h"

#include "resources/FormatText.h"
#include "resources/StringTable.h"

namespace messages {
namespace {

// The table's text for `id`, filled in with exactly the conversions its format names.
template <typename... Values> std::string Fill(unsigned id, Values... values) {
    // Strings must arrive here as C strings, because the values go on through a variadic call. An
    // id missing from the table gives an empty message.
    const std::string format = LoadString(id);
    return FormatText(format.c_str(), values...);
}

} // namespace

std::string WriteFailed(const std::string& reason) {
    return Fill(6, reason.c_str());
}

std::string PictureName(const std::string& fileName) {
    return Fill(7, fileName.c_str());
}

std::string OutputNotice(const std::string& videoName) {
    return Fill(9, videoName.c_str());
}

std::string OpenFailed(const std::string& path, const std::string& reason) {
    return Fill(10, path.c_str(), reason.c_str());
}

// Both numbers appear in hexadecimal: address 4096 reads 0x1000.
std::string ProcessorFault(unsigned code, unsigned address) {
    return Fill(11, code, address);
}

std::string PictureOfAnotherSize(const std::string& fileName) {
    return Fill(12, fileName.c_str());
}

// The format joins the two with nothing between them.
std::string ConversionFailure(const std::string& folder, const std::string& name) {
    return Fill(13, folder.c_str(), name.c_str());
}

std::string DecoderStartFailure(const std::string& decoder) {
    return Fill(14, decoder.c_str());
}

// 3 minutes and 7 seconds read "3:07"; the number left out stands in brackets after the picture's
// number.
std::string ElapsedMinutes(int minutes, int seconds, int pictureNumber, int picturesLeftOut,
                           int count, const std::string& fileName) {
    return Fill(18, minutes, seconds, pictureNumber, picturesLeftOut, count, fileName.c_str());
}

std::string VersionLine(const std::string& version) {
    return Fill(19, version.c_str());
}

std::string AviError(const std::string& function, const std::string& errorText, unsigned code,
                     const std::string& hint) {
    return Fill(23, function.c_str(), errorText.c_str(), code, hint.c_str());
}

std::string SystemReportWritten(const std::string& path) {
    return Fill(24, path.c_str());
}

// Here the minutes are padded as well: 1, 2 and 5 read "1:02:05".
std::string ElapsedHours(int hours, int minutes, int seconds, int pictureNumber,
                         int picturesLeftOut, int count, const std::string& fileName) {
    return Fill(27, hours, minutes, seconds, pictureNumber, picturesLeftOut, count,
                fileName.c_str());
}

std::string TooManyPictures(int maxFiles) {
    return Fill(28, maxFiles);
}

} // namespace messages
