// The AVI reader's seeds: videos of ours made in memory (video alone, with names, added
// to), and one cut short.
#include "fuzz/AviMemory.h"
#include "fuzz/FuzzSeeds.h"
#include "platform/avifile/AviReader.h"
#include "platform/avifile/AviWriter.h"

namespace {

// Builds small AVI files in a vector by running the real writer over an in-memory output, then
// hands each to the seed collection. Adding to a video first reads its facts back with the real
// reader and then reopens the same vector for appending. One named video grows from seed to seed,
// so the order of the steps decides what each seed holds.
AVISTREAMINFOA StreamInfo(FOURCC type) {
    AVISTREAMINFOA info{};
    info.fccType = type;
    info.dwScale = 1;
    info.dwRate = type == streamtypeVIDEO ? 5 : 60;
    info.rcFrame = {0, 0, 8, 4};
    return info;
}

std::vector<uint8_t> MakeVideo(int frames, bool names) {
    std::vector<uint8_t> file;
    AviWriter writer(std::make_unique<MemoryAviOutput>(&file));
    size_t video = 0;
    size_t text = 0;
    writer.addStream(StreamInfo(streamtypeVIDEO), &video);
    // A row of 8 pixels takes 24 bytes, already a multiple of four, so the 4 rows need no padding
    // and a frame is 96 bytes.
    BITMAPINFOHEADER format{};
    format.biSize = sizeof format;
    format.biWidth = 8;
    format.biHeight = 4;
    format.biPlanes = 1;
    format.biBitCount = 24;
    format.biSizeImage = 8 * 4 * 3;
    writer.setFormat(video, &format, sizeof format);
    if (names) {
        writer.addStream(StreamInfo(streamtypeTEXT), &text);
        const DWORD textFormat = 4;
        writer.setFormat(text, &textFormat, sizeof textFormat);
    }
    const std::vector<uint8_t> pixels(format.biSizeImage, 0x40);
    for (int i = 0; i < frames; ++i) {
        const std::string name = "pic" + std::to_string(i) + ".jpg";
        // Each frame is noted with or without a text stream; the flag decides only whether its
        // name is also written as a sample.
        writer.noteFrame(name, {{"Kept.Name", name}, {"FramesPerSec", "5"}});
        writer.writeSample(video, i, pixels.data(), pixels.size(), AVIIF_KEYFRAME);
        // Text runs at 60 ticks a second and video at 5 frames, so a frame lasts 12 ticks: picture
        // 2 starts at tick 24, or 0.4 seconds. The extra byte stores the terminating zero.
        if (names)
            writer.writeSample(text, i * 12, name.c_str(), name.size() + 1, AVIIF_KEYFRAME);
    }
    writer.finish();
    return file;
}

// Changes the vector in place, and leaves it as it was when the reader does not accept it. New
// frames go to the video stream alone, so the text stream gets no samples for them.
void AddFrames(std::vector<uint8_t>& file, int count) {
    const std::unique_ptr<AviSource> source = MemorySource(file.data(), file.size());
    const AviReadResult read = ReadAviFacts(*source);
    if (!read.ok())
        return;
    const uint64_t size = file.size();
    AviWriter writer(std::make_unique<MemoryAviOutput>(&file));
    writer.openForAppend(read.facts, size);
    // Numbering continues after the frames already there: with 5 held, 4 new ones become 5 to 8.
    const int64_t start = read.facts.streams[read.facts.videoStream].length;
    const std::vector<uint8_t> pixels(96, 0x80);
    for (int i = 0; i < count; ++i) {
        writer.noteFrame("new" + std::to_string(i) + ".jpg", {{"Kept.Name", "new"}});
        writer.writeSample(read.facts.videoStream, start + i, pixels.data(), pixels.size(),
                           AVIIF_KEYFRAME);
    }
    writer.finish();
}

} // namespace

void MakeSeeds(FuzzSeeds& seeds) {
    const std::vector<uint8_t> plain = MakeVideo(3, false);
    seeds.Add("video.avi", plain);
    std::vector<uint8_t> named = MakeVideo(5, true);
    seeds.Add("names.avi", named);
    AddFrames(named, 4);
    seeds.Add("added.avi", named);
    AddFrames(named, 2);
    seeds.Add("added-twice.avi", named);
    // Keeps the first three quarters of the 11-frame video, so whatever was written at its end is
    // gone.
    std::vector<uint8_t> cut(named.begin(), named.begin() + static_cast<std::ptrdiff_t>(named.size() * 3 / 4));
    seeds.Add("cut.avi", cut);
}
