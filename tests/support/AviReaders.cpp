/*
 * Runs external media programs as child processes and turns their captured output into plain
 * values. Each query goes through runProgram, which starts one child, drains both of its pipes and
 * then waits for it. The ffprobe queries pass through probeSections, which splits stdout into one
 * map per line, and its callers pick out and convert the keys they need. Nothing is kept between
 * calls. A failed ffprobe query shows up as -1 or an empty container.
 */
#include "support/AviReaders.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace avireaders {

ProgramResult runProgram(const std::vector<std::string>& args) {
    ProgramResult result;
    if (args.empty())
        return result;
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the original pipe ends out of the child. The duplicates made below as
    // descriptors 1 and 2 do not carry the flag, so they survive the exec.
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return result;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // A program that reads stdin sees end of file at once instead of waiting for the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    // The pointers borrow the strings in args, so they stay valid for the whole spawn call.
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends before reading: a pipe reports end of file once no write
    // end is left, so keeping one would make the loop below wait forever. This also ends the loop
    // when the spawn failed.
    close(outPipe[1]);
    close(errPipe[1]);
    // Read both pipes together, so a chatty stderr never blocks a large stdout.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    std::vector<char> buffer(1 << 16);
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // poll skips negative descriptors and sets their revents to 0, so a retired pipe drops
            // out here. Testing for nonzero rather than POLLIN also catches a bare POLLHUP, after
            // which read returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t got = read(fds[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                sinks[i]->append(buffer.data(), static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                // End of file, or a read error other than an interruption, retires this pipe; the
                // loop ends once both are retired.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0)
            close(fd.fd);
    }
    // Without a child there is nothing to wait for, and exitCode keeps its -1.
    if (spawned != 0)
        return result;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal did not exit, so it also leaves exitCode at -1.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

namespace {

// Parses ffprobe's compact output: one section per line, "key=value|key=value".
std::vector<Entries> parseCompact(const std::string& text) {
    std::vector<Entries> sections;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        Entries entries;
        size_t start = 0;
        // For "pts=0|size=12" (13 characters) the items start at 0 and 6; then start becomes 14,
        // past the size, and the loop ends.
        while (start <= line.size()) {
            size_t end = line.find('|', start);
            if (end == std::string::npos)
                end = line.size();
            const std::string item = line.substr(start, end - start);
            // The split is at the first '=', so a value may contain more of them. An item without
            // one is skipped.
            const size_t equals = item.find('=');
            if (equals != std::string::npos)
                entries[item.substr(0, equals)] = item.substr(equals + 1);
            start = end + 1;
        }
        sections.push_back(std::move(entries));
    }
    return sections;
}

// The whole text must be a number: "12" gives 12, while "12x" uses 2 of 3 characters and gives the
// fallback. Empty, non-numeric or out-of-range text makes stoll throw, which gives the fallback
// too.
int64_t toInt(const std::string& text, int64_t fallback = -1) {
    try {
        size_t used = 0;
        const int64_t value = std::stoll(text, &used);
        return used == text.size() ? value : fallback;
    } catch (...) {
        return fallback;
    }
}

} // namespace

std::vector<Entries> probeSections(const std::string& path, const std::string& section,
                                   const std::vector<std::string>& extra) {
    // p=0 drops the section name that would otherwise lead each line, so the first item is a
    // key=value pair as well.
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-of", "compact=p=0"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("-show_" + section);
    args.push_back(path);
    const ProgramResult result = runProgram(args);
    if (result.exitCode != 0)
        return {};
    return parseCompact(result.out);
}

std::vector<Packet> probePackets(const std::string& path, int stream) {
    std::vector<Packet> packets;
    for (const Entries& entries :
         probeSections(path, "packets", {"-select_streams", std::to_string(stream)})) {
        Packet packet;
        // A missing key becomes empty text and so -1, not the 0 that Packet starts with.
        packet.pts = toInt(entries.count("pts") ? entries.at("pts") : "");
        packet.size = toInt(entries.count("size") ? entries.at("size") : "");
        packet.key = entries.count("flags") && entries.at("flags").find('K') != std::string::npos;
        packets.push_back(packet);
    }
    return packets;
}

std::map<std::string, std::string> probeFormatTags(const std::string& path) {
    std::map<std::string, std::string> tags;
    const std::vector<Entries> sections = probeSections(path, "format");
    if (sections.empty())
        return tags;
    for (const auto& [key, value] : sections.front()) {
        // rfind with position 0 tests for a prefix. Both prefixes have four characters, so
        // "TAG:title" is stored as "title".
        if (key.rfind("tag:", 0) == 0 || key.rfind("TAG:", 0) == 0)
            tags[key.substr(4)] = value;
    }
    return tags;
}

namespace {
int64_t countStream(const std::string& path, int stream, const char* option, const char* key) {
    const std::vector<Entries> sections =
        probeSections(path, "streams", {"-select_streams", std::to_string(stream), option});
    // A stream index that selects nothing gives no section, and so -1 rather than a count of 0.
    if (sections.size() != 1 || !sections.front().count(key))
        return -1;
    return toInt(sections.front().at(key));
}
} // namespace

int64_t countFrames(const std::string& path, int stream) {
    return countStream(path, stream, "-count_frames", "nb_read_frames");
}

int64_t countPackets(const std::string& path, int stream) {
    return countStream(path, stream, "-count_packets", "nb_read_packets");
}

bool decodeToBgr24(const std::string& path, std::vector<uint8_t>* pixels) {
    const ProgramResult result =
        runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-f",
                    "rawvideo", "-pix_fmt", "bgr24", "-"});
    if (result.exitCode != 0)
        return false;
    // Replaces what the vector held; after a failure the caller's vector is left untouched.
    pixels->assign(result.out.begin(), result.out.end());
    return true;
}

std::string mediainfo(const std::string& path, const std::string& section,
                      const std::string& field) {
    const ProgramResult result =
        runProgram({"mediainfo", "--Inform=" + section + ";" + field, path});
    std::string text = result.out;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

} // namespace avireaders
