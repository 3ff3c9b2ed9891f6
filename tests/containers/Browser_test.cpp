// A real browser: headless Chromium loads the H.264 MP4 and Matroska videos in a <video>
// element and sees their size and duration, and does not load the AVI of the same frames
// (which is why MP4 and Matroska exist here). Skipped where Chromium is not installed.
#include "ContainerRuns.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace containers;

// The browser's path from PATH, or empty.
std::string FindChromium() {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = folders.find(':', start);
        const std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::string candidate = folder + "/" + name;
            if (access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return {};
}

// The page's verdict on the video: "loaded WxH DURATION" or "error CODE".
std::string LoadInBrowser(const std::string& chromium, const std::string& folder,
                          const std::string& video) {
    const std::string page = folder + "/page.html";
    WriteTextFile(page,
                  "<!doctype html><html><body><pre id=\"out\">pending</pre>\n"
                  "<video id=\"v\" preload=\"auto\" muted src=\"" + video + "\"></video>\n"
                  "<script>\n"
                  "const v = document.getElementById('v'), out = document.getElementById('out');\n"
                  "v.addEventListener('loadedmetadata', () => { out.textContent = 'loaded ' +\n"
                  "  v.videoWidth + 'x' + v.videoHeight + ' ' + v.duration; });\n"
                  "v.addEventListener('error', () => { out.textContent = 'error ' +\n"
                  "  (v.error ? v.error.code : '?'); });\n"
                  "</script></body></html>\n");
    std::vector<std::string> args = {"timeout", "120", chromium, "--headless=new",
                                     "--disable-gpu", "--no-first-run",
                                     "--user-data-dir=" + folder + "/profile",
                                     "--virtual-time-budget=15000", "--dump-dom",
                                     "file://" + page};
    // Chromium's sandbox refuses to start as root; an ordinary user keeps it.
    if (geteuid() == 0)
        args.insert(args.begin() + 4, "--no-sandbox");
    const CommandResult run = RunCommand(args);
    const std::string marker = "<pre id=\"out\">";
    const size_t at = run.output.find(marker);
    if (at == std::string::npos)
        return "no page (exit " + std::to_string(run.exitCode) + "): " + run.errors.substr(0, 400);
    const size_t end = run.output.find('<', at + marker.size());
    return run.output.substr(at + marker.size(), end - at - marker.size());
}

TEST(Browser, LoadsTheH264Mp4AndMatroskaButNotTheAvi) {
    const std::string chromium = FindChromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    ScratchFolder scratch;
    const std::string pictures = scratch / "pictures";
    mkdir(pictures.c_str(), 0755);
    MakePictures(pictures, 10, 320, 240);

    struct Case {
        const char* format;
        const char* expected;
    };
    for (const Case& c : {Case{"mp4", "loaded 320x240 2"}, Case{"mkv", "loaded 320x240 2"},
                          Case{"avi", "error 4"}}) {
        SCOPED_TRACE(c.format);
        const std::string output = scratch / c.format;
        ConvertCall call{pictures, output, scratch / "kinoloom.ini", c.format, "H264", 4, false};
        const CommandResult run = RunCommand(ConvertArgs(call));
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(LoadInBrowser(chromium, output, VideoName(c.format)), c.expected);
    }
}

} // namespace
