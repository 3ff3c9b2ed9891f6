// The marker walk and EXIF reader, from bytes and from a file, libjpeg's reading of the
// header, and the check of a picture's structure. The readings must agree, and what they give must lie in the ranges their
// users rely on.
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzFiles.h"
#include "platform/jpeg/JpegDecoder.h"
#include "platform/jpeg/JpegInfo.h"
#include "platform/jpeg/JpegStructure.h"

namespace {

bool sameInfo(const JpegInfo& a, const JpegInfo& b) {
    return a.isJpeg == b.isJpeg && a.hasFrame == b.hasFrame && a.process == b.process &&
           a.precision == b.precision && a.width == b.width && a.height == b.height &&
           a.components == b.components && a.orientation == b.orientation &&
           a.captureTime.present == b.captureTime.present &&
           a.captureTime.year == b.captureTime.year && a.captureTime.month == b.captureTime.month &&
           a.captureTime.day == b.captureTime.day && a.captureTime.hour == b.captureTime.hour &&
           a.captureTime.minute == b.captureTime.minute &&
           a.captureTime.second == b.captureTime.second &&
           a.captureTime.subSecondDigits == b.captureTime.subSecondDigits &&
           a.storedSize == b.storedSize;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const JpegInfo info = ReadJpegInfo(bytes);
    FUZZ_CHECK(info.storedSize == size);
    FUZZ_CHECK(info.orientation >= 1 && info.orientation <= 8);
    FUZZ_CHECK(!info.hasFrame || info.isJpeg);
    FUZZ_CHECK(info.hasFrame || (info.width == 0 && info.height == 0));
    if (info.captureTime.present) {
        const JpegCaptureTime& t = info.captureTime;
        FUZZ_CHECK(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31);
        FUZZ_CHECK(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59);
        FUZZ_CHECK(t.second >= 0 && t.second <= 60);
        for (const char digit : t.subSecondDigits) {
            FUZZ_CHECK(digit >= '0' && digit <= '9');
        }
    }
    FUZZ_CHECK(UprightWidth(info) * uint64_t{UprightHeight(info)} ==
               uint64_t{info.width} * info.height);

    const bool whole = JpegIsWhole(bytes);
    FUZZ_CHECK(!whole || info.isJpeg);
    const JpegStructure structure = CheckJpegStructure(bytes);
    FUZZ_CHECK(structure.whole == whole);
    FUZZ_CHECK(structure.imageBytes <= size && structure.trailingBytes <= size - structure.imageBytes);

    // The scans libjpeg would read, counted no further than asked; a whole picture has one.
    const size_t scans = CountJpegScans(bytes, 600);
    FUZZ_CHECK(scans <= 600);
    FUZZ_CHECK(CountJpegScans(bytes, 3) == (scans < 3 ? scans : 3));
    FUZZ_CHECK(!whole || scans >= 1);

    // Inputs are far shorter than what the file readers read of a start.
    const std::string& path = WriteFuzzInput(bytes);
    FUZZ_CHECK(sameInfo(ReadJpegInfoFromFile(path), info));

    // libjpeg's own reading of the header, the one that counts, from bytes and from a file.
    const JpegHeaderReading header = ReadJpegHeader(bytes);
    const JpegHeaderReading fromFile = ReadJpegHeaderFromFile(path);
    FUZZ_CHECK(header.ok == fromFile.ok);
    if (header.ok) {
        const JpegInfo& read = header.header.info;
        FUZZ_CHECK(read.isJpeg && read.hasFrame && read.width > 0 && read.height > 0);
        FUZZ_CHECK(read.orientation >= 1 && read.orientation <= 8);
        FUZZ_CHECK(header.header.outputWidth == read.width && header.header.outputHeight == read.height);
        FUZZ_CHECK(sameInfo(fromFile.header.info, read));
        FUZZ_CHECK(fromFile.header.libraryBytes == header.header.libraryBytes);
        FUZZ_CHECK(fromFile.header.fewestFileBytes == header.header.fewestFileBytes);
    }
    return 0;
}
