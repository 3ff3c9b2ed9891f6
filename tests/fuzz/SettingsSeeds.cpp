// The settings target's seeds: files as the program writes them and as people edit them,
// each followed by an entry to write (section, key, value after zero bytes).
#include "fuzz/FuzzSeeds.h"

namespace {

// Builds what split() in SettingsFile_fuzz.cpp takes apart. That looks for the last three zero
// bytes, so the file's text may hold zeros of its own, but section, key and value may not.
std::string withEntry(std::string file, std::string_view section, std::string_view key,
                      std::string_view value) {
    file += '\0';
    file += section;
    file += '\0';
    file += key;
    file += '\0';
    file += value;
    return file;
}

} // namespace

void MakeSeeds(FuzzSeeds& seeds) {
    const std::string program = "[Config]\nJPGPath=/home/me/pictures/\nOutputPath=/home/me/videos/\n"
                                "FramesPerSec=25\nJPGSortOrder=2\nCreateLogFile=1\n\n"
                                "[Codec]\nfccHandler=1196444237\nlQuality=7500\n";
    // With no zero byte in it, the whole text is the file and the target writes its default entry,
    // JPGPath in Config.
    seeds.Add("program.ini", program);
    seeds.Add("program-new-key.ini", withEntry(program, "Config", "MaxFiles", "32700"));
    seeds.Add("program-new-section.ini", withEntry(program, "Window", "Left", "-12"));
    // The section differs from the stored one in case, the key in case and in the blanks around
    // it.
    seeds.Add("program-replace.ini", withEntry(program, "config", " jpgpath ", "\"/quoted path/\""));
    std::string crlf;
    for (const char c : program) {
        if (c == '\n') {
            crlf += '\r';
        }
        crlf += c;
    }
    seeds.Add("crlf.ini", withEntry(crlf, "Codec", "lQuality", "10000"));
    seeds.Add("bom.ini", withEntry("\xEF\xBB\xBF[Config]\r\nVerbose=1", "Config", "Verbose", "0"));
    seeds.Add("edited.ini",
              withEntry("; settings\n  [ Config ]  \n\tJPGPath = '/a b/'  \n[Unclosed\nKey\n=7\n"
                        "x[y;z=2\nStandardDeviation=12.5abc\nMaxFiles=99999999999999999999\n",
                        "Config", "x[y;z", "3"));
    seeds.Add("blanks.ini",
              withEntry("[Config]\n\v\fKey\v=\f value \v\r\n", "Config", "\v[Injected", "x]"));
    // The last line ends in a lone '\r', the case the target compares by value text after a write.
    seeds.Add("no-line-end.ini", withEntry("[Codec]\nfccHandler=0\r", "Config", "A", "1"));
    // Three zero bytes and nothing else: empty file, section, key and value.
    seeds.Add("empty.ini", withEntry("", "", "", ""));
}
