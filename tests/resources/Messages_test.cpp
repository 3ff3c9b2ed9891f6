/*
 * Checks the named message functions against the string table they draw on. Cases pairs each
 * function's result with the same table text filled in through FormatStringId, and the first test
 * compares the pairs for every name in Names. The second compares a few results with literal text,
 * and the third scans the table for texts with values that Cases does not cover.
 */
#include "resources/FormatText.h"
#include "resources/Messages.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct MessageCase {
    unsigned id;
    std::string named;  // what the named function gives
    std::string fromId; // what the table's id filled in by hand gives
};

// Names a user may give a picture: plain, with printf conversions in it, and longer than
// any fixed buffer a formatter might use.
const std::vector<std::string>& Names() {
    static const std::vector<std::string> names{"P1000123.JPG", "100% sure %s %d %n.jpg",
                                                std::string(5000, 'n') + ".jpg", ""};
    return names;
}

// The name goes into the folder too, so paths also carry its percent signs and length. A message
// that takes values needs a row here, or the last test fails.
std::vector<MessageCase> Cases(const std::string& name) {
    const std::string folder = "/pictures/" + name + "/";
    // The numbers include the limits of int; the lowest is written as -2147483647 - 1 because
    // 2147483648 does not fit an int literal. The "(hint %s)" value must come out unchanged, not
    // be formatted again.
    return {
        {6, messages::WriteFailed(name), FormatStringId(6, name.c_str())},
        {7, messages::PictureName(name), FormatStringId(7, name.c_str())},
        {9, messages::OutputNotice(name), FormatStringId(9, name.c_str())},
        {10, messages::OpenFailed(folder + name, "No space left on device"),
         FormatStringId(10, (folder + name).c_str(), "No space left on device")},
        {11, messages::ProcessorFault(0xC0000005u, 0xFFFFFFFFu),
         FormatStringId(11, 0xC0000005u, 0xFFFFFFFFu)},
        {12, messages::PictureOfAnotherSize(name), FormatStringId(12, name.c_str())},
        {13, messages::ConversionFailure(folder, name),
         FormatStringId(13, folder.c_str(), name.c_str())},
        {14, messages::DecoderStartFailure(name), FormatStringId(14, name.c_str())},
        {18, messages::ElapsedMinutes(59, 7, 12, -1, 2147483647, name),
         FormatStringId(18, 59, 7, 12, -1, 2147483647, name.c_str())},
        {19, messages::VersionLine(name), FormatStringId(19, name.c_str())},
        {23, messages::AviError(name, "Access denied", 0x80040154u, "\n(hint %s)"),
         FormatStringId(23, name.c_str(), "Access denied", 0x80040154u, "\n(hint %s)")},
        {24, messages::SystemReportWritten(folder + name),
         FormatStringId(24, (folder + name).c_str())},
        {27, messages::ElapsedHours(100, 0, 9, 1, 0, 3, name),
         FormatStringId(27, 100, 0, 9, 1, 0, 3, name.c_str())},
        {28, messages::TooManyPictures(-2147483647 - 1), FormatStringId(28, -2147483647 - 1)},
    };
}

TEST(Messages, EachGivesTheTableTextFilledInExactly) {
    for (const std::string& name : Names()) {
        for (const MessageCase& c : Cases(name)) {
            // Both sides read the same table, so this catches a wrong id or swapped arguments but
            // not a wrong text; the literals in the next test cover that for a few messages.
            EXPECT_EQ(c.named, c.fromId)
                << "string " << c.id << ", name of " << name.size() << " characters";
        }
    }
}

TEST(Messages, ValuesAreInsertedAsTheyAre) {
    const std::string name = Names()[1];
    EXPECT_EQ(messages::PictureOfAnotherSize(name),
              "JPG file 100% sure %s %d %n.jpg is a different size to all the others.");
    const std::string longName = Names()[2];
    EXPECT_EQ(messages::PictureName(longName), longName);
    // Minutes and seconds are padded to two digits, the hours are not: 1, 2, 3 gives 1:02:03.
    EXPECT_EQ(messages::ElapsedHours(1, 2, 3, 4, 5, 6, "a.jpg"),
              "Elapsed 1:02:03 \tFile 4 (5) of 6    a.jpg");
}

TEST(Messages, EveryTableTextThatTakesValuesHasANamedFunction) {
    std::set<unsigned> named;
    // Only the ids matter here, so any name would do.
    for (const MessageCase& c : Cases("x")) {
        named.insert(c.id);
    }
    std::set<unsigned> withFormat;
    // Ids without a text are skipped, so gaps in the numbering do no harm. A text added at id 1000
    // or above would need a higher bound to be seen.
    for (unsigned id = 0; id < 1000; ++id) {
        const auto text = FindString(id);
        if (text && text->find('%') != std::string::npos) {
            withFormat.insert(id);
        }
    }
    // Equality works both ways: it fails for a text with a percent sign that has no case, and for
    // a case whose text has none.
    EXPECT_EQ(named, withFormat);
}

} // namespace
