// Without a decoder beside the executable: the box once per program, then the status line.
#include "support/RecordingRunWindow.h"
#include "support/TestTools.h"

#include "pipeline/ConversionRun.h"
#include "pipeline/DecodePicture.h"
#include "platform/ui/MessageBox.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

TEST(MissingDecoder, TellsOncePerProgramAndThenOnlyInTheStatusLine) {
    // The test means nothing if a decoder is present at that path, so it stops here instead of
    // failing later with a misleading message.
    ASSERT_FALSE(FileExists(DecoderPath()));
    ScratchFolder scratch;
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    MakePictures(pictures, 2);
    WriteTextFile(
        scratch / "kinoloom.ini",
        SettingsText({"JPGPath=" + pictures, "OutputPath=" + scratch.path(), "Decoder=djpeg"}));
    const std::string expected = "Failed whilst executing the JPG conversion program:-\n\n" +
                                 DecoderPath() + "\n\nPlease check that it does exist.";
    MessageBoxRecorder boxes;
    // Lives outside the loop because both windows point to it: what the first run noted is still
    // there for the second. With one for each run, the box could come up twice.
    ProgramNotices program; // the two runs are runs of one program
    for (int run = 0; run < 2; ++run) {
        RecordingRunWindow window(SettingsSource{scratch / "kinoloom.ini", {}, true});
        window.notices = &program;
        RunSummary summary;
        ConversionRun(window, &summary);
        EXPECT_EQ(summary.outcome, RunOutcome::FirstPictureFailed);
        // Calling back() on an empty vector is undefined, hence the assertion first.
        ASSERT_FALSE(window.statusLines.empty());
        EXPECT_EQ(window.statusLines.back(), expected);
        EXPECT_EQ(window.posted, (std::vector<std::string>{"Stop"}));
    }
    const auto shown = boxes.boxes();
    // Two failed runs, one box: the second run left its message in the status line alone.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, expected);
    // Masked, so other flags may be set beside the icon.
    EXPECT_EQ(shown[0].flags & MB_ICONHAND, MB_ICONHAND);
}
