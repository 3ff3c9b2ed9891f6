/*
 * Keeps the program's texts in one constant array and looks them up by id. Some texts are printf
 * formats whose values Messages.cpp supplies, so a change to a conversion or its order needs the
 * same change there. The array's declared size must equal its number of entries: a spare entry
 * would have id 0 and a null text, from which FindString(0) would try to build a string.
 */
#include "resources/StringTable.h"

#include <array>
#include <utility>

namespace {

// Texts exactly as the program shows them; the odd spellings and double blanks are the
// program's own and stay.
constexpr std::array<std::pair<unsigned, const char*>, 26> kStrings{{
    {1, "Kinoloom"},
    {2, "ZoradAVO Error"},
    {3, "Video for Windows version is too old"},
    {5, "Kinoloom.avi"},
    {6, "An error occurred whilst trying to write to the output file.\n\n%s"},
    {7, "%s"},
    {9, "%s will be created  in the output directory."},
    {10, "Failed to open file %s\n\n%s"},
    {11, "Exception #1 Code 0x%x at location 0x%x.\n\nA serious error has occured, it has "
         "probably been caused because the files selected are NOT JPG files.\n\nPlease check "
         "the configuration and the validity of the JPG files.\n\nIf this is not the case "
         "please report the fault by emailing the file\"CrashInfo.txt\" which can be found in "
         "the same directory as Kinoloom.exe to us.\n\nThanks"},
    {12, "JPG file %s is a different size to all the others."},
    {13, "JPG conversion failure in file %s%s. Or the disk may be full."},
    {14, "Failed whilst executing the JPG conversion program:-\n\n%s\n\nPlease check that it "
         "does exist."},
    {15, "Insufficient Memory, please close some programs and try again."},
    {16, "There are no JPGs to process."},
    {17, "Kinoloom.bmp"},
    {18, "Elapsed %d:%02d \tFile %d (%d) of %d    %s"},
    {19, "Kinoloom Version %s"},
    {20, "Fatal Error Detected"},
    {21, "Finished"},
    {22, "Processing . . ."},
    {23, "Error: Function %s\n\n%s\nHRESULT  Error code 0x%x%s"},
    {24, "A file containing system information has been  written to:-\n\n%s"},
    {26, "Press Run to start processing"},
    {27, "Elapsed %d:%02d:%02d \tFile %d (%d) of %d    %s"},
    {28, "Too many JPGs, processing the first %d only."},
    {29, "This version of Kinoloom only works with colour, (24 bit), bmp/jpg fles."},
}};

} // namespace

std::optional<std::string> FindString(unsigned id) {
    // Searched from the front, so with a duplicate id the first entry would win.
    for (const auto& [key, text] : kStrings) {
        if (key == id) {
            // The caller gets a copy of its own.
            return std::string(text);
        }
    }
    return std::nullopt;
}

// Use FindString where a missing text must be told from an empty one: for id 4 it returns nothing,
// while this returns "".
std::string LoadString(unsigned id) {
    return FindString(id).value_or(std::string());
}
