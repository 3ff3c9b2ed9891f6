/*
 * Pins down the wording of error texts and of the message boxes built from them. GetErrorText is
 * checked on its own first; the report functions are then run under a MessageBoxRecorder, whose
 * captured boxes are compared on text, caption and flags. ReportApiError takes its code from the
 * last error, so those tests set it just before the call, while ReportAviError gets its codes as
 * arguments.
 */
#include "diagnostics/ErrorReporting.h"

#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr HRESULT AVIERR_COMPRESSOR = static_cast<HRESULT>(0x80044070);

TEST(GetErrorText, SystemWordingCutToSizeLessOne) {
    // Copied into a string because a later strerror call may reuse its buffer.
    const std::string full = std::strerror(ENOENT);
    EXPECT_EQ(GetErrorText(ENOENT), full);
    EXPECT_EQ(GetErrorText(ENOENT, full.size() + 1), full);
    // The size counts a terminator, as for a C buffer: 5 leaves four characters, 1 leaves none,
    // and 0 must not wrap round to a huge length.
    EXPECT_EQ(GetErrorText(ENOENT, 5), full.substr(0, 4));
    EXPECT_EQ(GetErrorText(ENOENT, 1), "");
    EXPECT_EQ(GetErrorText(ENOENT, 0), "");
}

TEST(GetErrorText, NoTextForZeroOrUnknownCodes) {
    EXPECT_EQ(GetErrorText(0), "") << "not the wording for success";
    // strerror would make up a phrase for an unknown number; the expected answer is an empty text.
    EXPECT_EQ(GetErrorText(9999), "");
    EXPECT_EQ(GetErrorText(0x80044070u), "");
    EXPECT_EQ(GetErrorText(static_cast<DWORD>(-1)), "");
}

TEST(ReportApiError, SilentWhileVerboseIsOff) {
    MessageBoxRecorder recorder;
    // A real error is pending, so the silence can only come from the flag.
    SetLastError(EPIPE);
    ReportApiError("ReadFile", false);
    EXPECT_TRUE(recorder.boxes().empty());
}

TEST(ReportApiError, ExactTextWithTheLastErrorWhileVerboseIsOn) {
    MessageBoxRecorder recorder;
    SetLastError(EPIPE);
    ReportApiError("CreatePipe", true);
    const auto boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "ERROR: API    = CreatePipe.\n   error code = " + std::to_string(EPIPE) +
                  ".\n   message    = " + std::strerror(EPIPE) + ".\n");
    EXPECT_FALSE(boxes[0].hasCaption) << "the platform's default caption";
    EXPECT_EQ(boxes[0].flags, MB_OK);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EPIPE)) << "the caller's last error stays";
}

TEST(ReportApiError, CodeWithoutTextShowsAnEmptyMessage) {
    MessageBoxRecorder recorder;
    // Code 0 has no text, yet the box still appears with its message field blank.
    SetLastError(0);
    ReportApiError("CloseHandle", true);
    const auto boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              "ERROR: API    = CloseHandle.\n   error code = 0.\n   message    = .\n");
}

TEST(ReportAviError, CompressorErrorGetsTheCodecHint) {
    MessageBoxRecorder recorder;
    ReportAviError("AVIMakeCompressedStream", 0, AVIERR_COMPRESSOR);
    const auto boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // The system code is 0, so its line stays empty; that gives the three newlines in a row.
    EXPECT_EQ(boxes[0].text, "Error: Function AVIMakeCompressedStream\n\n\nHRESULT  Error code "
                             "0x80044070\n(Interface/Codec Error. Try a different Codec)");
    EXPECT_TRUE(boxes[0].hasCaption);
    EXPECT_EQ(boxes[0].caption, "Kinoloom.avi");
    EXPECT_EQ(boxes[0].flags, MB_ICONHAND);
}

TEST(ReportAviError, OtherFacilitiesGetNoHint) {
    MessageBoxRecorder recorder;
    ReportAviError("AVIStreamSetFormat", ENOSPC, E_OUTOFMEMORY);
    // The facility sits in the bits above the low 16: 0x80044070 and 0x00040001 both carry 4,
    // which earns the hint, while E_OUTOFMEMORY, 0x8007000e, carries 7.
    ReportAviError("AVIFileCreateStream", 0, static_cast<HRESULT>(0x00040001)); // severity 0
    const auto boxes = recorder.boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, std::string("Error: Function AVIStreamSetFormat\n\n") +
                                 std::strerror(ENOSPC) + "\nHRESULT  Error code 0x8007000e");
    EXPECT_EQ(boxes[1].text, "Error: Function AVIFileCreateStream\n\n\nHRESULT  Error code "
                             "0x40001\n(Interface/Codec Error. Try a different Codec)")
        << "the facility decides, not the severity bit";
}

} // namespace
