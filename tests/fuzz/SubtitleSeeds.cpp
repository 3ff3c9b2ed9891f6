// The subtitle target's seeds: files as the program writes them, at several rates, with
// and without capture times, and a few of other shapes.
#include "fuzz/FuzzSeeds.h"
#include "pipeline/SubtitleFile.h"

void MakeSeeds(FuzzSeeds& seeds) {
    for (const int framesPerSec : {1, 3, 25, 1000}) {
        std::string text;
        for (int frame = 0; frame < 6; ++frame) {
            const std::string taken = frame % 2 ? "2021-03-04 05:06:07.50" : "";
            text += std::to_string(frame + 1) + "\n" + SubtitleTime(frame, framesPerSec) +
                    " --> " + SubtitleTime(frame + 1, framesPerSec) + "\n" +
                    SubtitleText("picture_" + std::to_string(frame) + ".jpg", taken) + "\n\n";
        }
        seeds.Add("ours-" + std::to_string(framesPerSec) + ".srt", text);
    }
    seeds.Add("theirs.srt", "1\r\n00:00:01,000 --> 00:00:04,000\r\nOur holiday\r\n\r\n");
    seeds.Add("long.srt", "1\n99:59:59,999 --> 100:00:00,000\na\n\n");
}
