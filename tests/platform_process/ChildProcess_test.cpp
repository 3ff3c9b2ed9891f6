/*
 * Starts real child processes and compares what comes back with the known output of a scripted
 * fake program. Most tests hand script words to runChild, which starts the child, reads its output
 * to the end, waits for it and closes it, in that order, then returns the collected result. The
 * start-failure test calls the process functions directly, because it inspects the ChildProcess
 * after a failed start.
 */
#include "platform/process/ChildProcess.h"
#include "platform_process/FakeDecoderTalk.h"
#include "support/TestTools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Finished {
    bool started = false;
    int startError = 0;
    std::string output;
    // Filled in only after a successful start, so tests assert started before they look at it.
    ChildExit exit;
    std::vector<size_t> readSizes;
};

Finished runChild(const std::vector<std::string>& arguments, size_t readSize = 1024) {
    Finished result;
    ChildProcess child;
    std::vector<ChildProcessStep> steps;
    result.started =
        StartChildProcess(arguments, child, [&](ChildProcessStep step) { steps.push_back(step); });
    // errno is read straight after the start, before another call can overwrite it.
    result.startError = result.started ? 0 : errno;
    if (result.started) {
        std::vector<char> buffer(readSize);
        // Zero means end of output. A negative count fails the test but still leads on to the wait
        // and the close.
        for (;;) {
            const ptrdiff_t count = ReadChildOutput(child, buffer.data(), buffer.size());
            if (count <= 0) {
                EXPECT_EQ(count, 0) << "read failed: " << errno;
                break;
            }
            result.readSizes.push_back(static_cast<size_t>(count));
            result.output.append(buffer.data(), static_cast<size_t>(count));
        }
        EXPECT_TRUE(WaitChildProcess(child, result.exit));
    }
    // Runs after a failed start too. Steps reported by both the start and the close land in the
    // same list, which must stay empty.
    CloseChildProcess(child, [&](ChildProcessStep step) { steps.push_back(step); });
    EXPECT_TRUE(steps.empty()) << "a pipe, duplicate or close step failed";
    return result;
}

} // namespace

TEST(ChildProcess, OutputAndErrorArriveWholeAndInOrderThroughOnePipe) {
    const Finished run = runChild({KL_FAKE_DECODER, "talk", "5000"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.output, FakeDecoderTalk(5000));
    EXPECT_GT(run.readSizes.size(), 1u);
    for (size_t size : run.readSizes) {
        EXPECT_LE(size, 1024u);
    }
    EXPECT_TRUE(run.exit.exited);
    EXPECT_EQ(run.exit.exitCode, 0);
}

TEST(ChildProcess, MoreOutputThanAPipeHoldsDoesNotStall) {
    // This is 18750 lines, 281250 bytes, more than a Linux pipe holds by default (65536). The
    // child blocks in write until the parent reads, so waiting before reading would hang.
    const Finished run = runChild({KL_FAKE_DECODER, "talk", "300000"});
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.output.size(), FakeDecoderTalk(300000).size());
}

TEST(ChildProcess, ExitCodesAndSignalsAreTold) {
    const Finished failed = runChild({KL_FAKE_DECODER, "exit", "3"});
    ASSERT_TRUE(failed.started);
    EXPECT_TRUE(failed.exit.exited);
    EXPECT_EQ(failed.exit.exitCode, 3);

    const Finished killed = runChild({KL_FAKE_DECODER, "talk", "100", "kill"});
    ASSERT_TRUE(killed.started);
    EXPECT_FALSE(killed.exit.exited);
    EXPECT_TRUE(killed.exit.signalled);
    EXPECT_EQ(killed.exit.signal, SIGKILL);
}

TEST(ChildProcess, ArgumentsReachTheProgramUnsplit) {
    const std::vector<std::string> arguments{
        KL_FAKE_DECODER,          "args", "a\" -outfile \"x.jpg", "two words",
        "$(touch /tmp/kl_never)", "",     "caf\xc3\xa9 \xff.jpg"};
    const Finished run = runChild(arguments);
    ASSERT_TRUE(run.started);
    std::string expected;
    for (const std::string& argument : arguments) {
        // The NUL after each argument marks its boundary, so a split, joined or dropped argument
        // changes the text. The empty argument shows up as a lone NUL.
        expected += argument;
        expected += '\0';
    }
    EXPECT_EQ(run.output, expected);
    // A shell would have run the $(...) argument and created this file.
    EXPECT_NE(access("/tmp/kl_never", F_OK), 0);
}

TEST(ChildProcess, AProgramThatCannotRunFailsTheStartWithItsReason) {
    ScratchFolder folder;
    const std::string notExecutable = folder / "plain";
    // Mode 0644 has no execute bit, so running the file gives EACCES even for root.
    close(open(notExecutable.c_str(), O_WRONLY | O_CREAT, 0644));

    struct Case {
        std::string program;
        int error;
    } cases[] = {
        {folder / "missing", ENOENT},
        {notExecutable, EACCES},
        {folder.path(), EACCES},
    };
    for (const Case& c : cases) {
        ChildProcess child;
        // Cleared so that a value left by the previous case cannot satisfy the check.
        errno = 0;
        EXPECT_FALSE(StartChildProcess({c.program, "-bmp"}, child)) << c.program;
        EXPECT_EQ(errno, c.error) << c.program;
        EXPECT_EQ(child.pid, -1);
        // Closing after a failed start is allowed and leaves both descriptors at -1.
        CloseChildProcess(child);
        EXPECT_EQ(child.output, -1);
        EXPECT_EQ(child.input, -1);
    }
}

TEST(ChildProcess, OnlyTheThreeStandardDescriptorsReachTheChild) {
    // One descriptor opened the careless way, without close-on-exec.
    const int stray = open("/dev/null", O_RDONLY);
    ASSERT_GE(stray, 3);
    const Finished run = runChild({KL_FAKE_DECODER, "fds"});
    close(stray);
    EXPECT_EQ(run.output, "fds 0 1 2\n");
}

TEST(ChildProcess, StandardInputIsAPipeKeptOpenUntilTheEnd) {
    const Finished run = runChild({KL_FAKE_DECODER, "stdin"});
    EXPECT_EQ(run.output, "stdin fifo open\n");
}

TEST(ChildProcess, WorksWhenTheCallerHasNoStandardInput) {
    // The copy is numbered 10 or higher, leaving the low numbers free, and is close-on-exec so
    // that the child does not inherit it.
    const int saved = fcntl(0, F_DUPFD_CLOEXEC, 10);
    ASSERT_GE(saved, 0);
    // The kernel hands out the lowest free number, so a pipe end made during the start can now
    // become descriptor 0.
    close(0);
    const Finished run = runChild({KL_FAKE_DECODER, "stdin", "talk", "32"});
    dup2(saved, 0);
    close(saved);
    EXPECT_EQ(run.output, "stdin fifo open\n" + FakeDecoderTalk(32));
}

TEST(ChildProcess, RunsAtIdlePriority) {
    const Finished run = runChild({KL_FAKE_DECODER, "priority"});
    // rfind with position 0 tests for a prefix. The nice value that follows is left unchecked.
    EXPECT_EQ(run.output.rfind("policy " + std::to_string(SCHED_IDLE) + " ", 0), 0u) << run.output;
}

TEST(ChildProcess, CommandLineTextQuotesEveryArgument) {
    EXPECT_EQ(CommandLineText({"/opt/kl/djpeg", "-bmp", "a b.jpg"}),
              "\"/opt/kl/djpeg\" \"-bmp\" \"a b.jpg\"");
    EXPECT_EQ(CommandLineText({}), "");
}
