// Processor faults on a guarded thread: described, reported on another thread, and the
// faulting thread parked rather than unwound. The faults are ones the sanitizers let
// through (a page mapped without access, an x86 division by zero and ud2 in assembly),
// so these run under AddressSanitizer and UBSan too.
#include "platform/faults/EndProgram.h"
#include "platform/faults/FaultGuard.h"
#include "platform/faults/GuardedThread.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Set by either compiler's own way of announcing AddressSanitizer; it selects how the death tests
// below expect a process to end.
#define KL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KL_UNDER_ASAN 1
#endif
#endif

namespace {

// A page that allows no access at all, in the middle of a megabyte that allows none either:
// a lone page may be mapped right below a thread's stack, where a fault counts as the stack
// running out.
volatile int* ForbiddenPage() {
    constexpr size_t Reach = 1 << 20;
    static void* const area = mmap(nullptr, Reach, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return reinterpret_cast<volatile int*>(static_cast<char*>(area) + Reach / 2);
}

// Kept out of line so that the faulting instruction lies within this function's own code, which
// inside() relies on.
__attribute__((noinline)) void storeToForbiddenPage() {
    *ForbiddenPage() = 1;
}

__attribute__((noinline)) void loadFromForbiddenPage() {
    volatile int value = *ForbiddenPage();
    (void)value;
}

#if defined(__x86_64__) || defined(__i386__)
// In assembly, so that no C++ division (which UBSan checks) is involved.
__attribute__((noinline)) void divideByZero() {
    // divl divides edx:eax, here 7, by the operand. Naming eax and edx as clobbered keeps the
    // compiler from placing the zero in a register that the first two instructions overwrite.
    const unsigned zero = 0;
    asm volatile("movl $7, %%eax\n\txorl %%edx, %%edx\n\tdivl %0" : : "r"(zero) : "eax", "edx", "cc");
}

__attribute__((noinline)) void illegalInstruction() {
    asm volatile("ud2");
}
#endif

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Each call takes at least 4096 bytes and touches both ends, so the stack runs out in small steps
// and a 256 KB one is used up in fewer than 64 calls.
__attribute__((noinline)) int recurseForever(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    frame[sizeof(frame) - 1] = static_cast<char>(depth);
    // Used after the call, so the recursion cannot become a loop.
    return recurseForever(depth + 1) + frame[depth % sizeof(frame)];
}
#pragma GCC diagnostic pop

// A function's length is not known at run time, so 256 bytes serves as an upper bound for the
// small bodies tested here.
bool inside(void* address, void (*function)()) {
    auto at = reinterpret_cast<uintptr_t>(address);
    auto start = reinterpret_cast<uintptr_t>(function);
    return at >= start && at < start + 256;
}

pid_t ThisThreadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// Whether the thread `id` of this process still exists.
bool ThreadAlive(pid_t id) {
    // Signal 0 delivers nothing and only checks that the thread exists.
    return syscall(SYS_tgkill, getpid(), id, 0) == 0;
}

// What the guard's callback was given, and where it ran.
struct Reports {
    // Guards both vectors, which the callback fills on another thread. The object must outlive
    // every report, since the handler captures its address.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<EXCEPTION_RECORD> records;
    std::vector<std::thread::id> callers;

    FaultHandler handler() {
        return [this](const EXCEPTION_RECORD& record) {
            std::lock_guard lock(mutex);
            // Both entries are added under one lock, so the same index in records and callers
            // belongs to the same fault.
            records.push_back(record);
            callers.push_back(std::this_thread::get_id());
            arrived.notify_all();
        };
    }
    // Returns at once if enough reports are already in. There is no timeout, so a fault that is
    // never reported shows up as a hanging test.
    void waitFor(size_t count) {
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return records.size() >= count; });
    }
};

} // namespace

TEST(RunOnGuardedThread, ABodyThatEndsReportsNoFaultAndItsExceptionsComeThrough) {
    int result = 0;
    EXPECT_FALSE(RunOnGuardedThread([&] { result = 42; }).has_value());
    EXPECT_EQ(result, 42);
    EXPECT_THROW(RunOnGuardedThread([] { throw std::runtime_error("thrown in the body"); }),
                 std::runtime_error);
}

TEST(RunOnGuardedThread, AccessViolationsGiveCodeAccessKindAndAddress) {
    struct Case {
        void (*body)();
        // The first parameter of an access violation is 1 for a write and 0 for a read. It is
        // compared on x86 only, while the address is compared everywhere.
        uintptr_t writeFlag;
    } cases[] = {{storeToForbiddenPage, 1}, {loadFromForbiddenPage, 0}};
    for (const Case& c : cases) {
        const std::optional<EXCEPTION_RECORD> fault = RunOnGuardedThread(c.body);
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(fault->ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
        EXPECT_EQ(fault->ExceptionFlags, 0u);
        EXPECT_EQ(fault->ExceptionRecord, nullptr);
        // Asserted, not just expected, because the parameters are only meaningful up to this
        // count.
        ASSERT_EQ(fault->NumberParameters, 2u);
#if defined(__x86_64__) || defined(__i386__)
        EXPECT_EQ(fault->ExceptionInformation[0], c.writeFlag);
#endif
        EXPECT_EQ(fault->ExceptionInformation[1], reinterpret_cast<uintptr_t>(ForbiddenPage()))
            << "the address that was touched";
        EXPECT_TRUE(inside(fault->ExceptionAddress, c.body))
            << "the faulting instruction lies in the body";
    }
}

#if defined(__x86_64__) || defined(__i386__)
TEST(RunOnGuardedThread, ArithmeticAndInstructionFaults) {
    struct Case {
        const char* name;
        void (*body)();
        DWORD code;
    } cases[] = {
        {"divide by zero", divideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
        {"ud2", illegalInstruction, EXCEPTION_ILLEGAL_INSTRUCTION},
    };
    for (const Case& c : cases) {
        const std::optional<EXCEPTION_RECORD> fault = RunOnGuardedThread(c.body);
        ASSERT_TRUE(fault.has_value()) << c.name;
        EXPECT_EQ(fault->ExceptionCode, c.code) << c.name;
        EXPECT_TRUE(inside(fault->ExceptionAddress, c.body)) << c.name;
    }
}
#endif

TEST(FaultGuardScope, StackOverflowIsCaughtOnSmallAndDefaultStacks) {
    // Zero leaves the attribute alone, so that thread gets the system's default stack size.
    for (const size_t stackSize : {size_t{256 * 1024}, size_t{0}}) {
        Reports reports;
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        if (stackSize != 0)
            pthread_attr_setstacksize(&attributes, stackSize);
        pthread_t worker;
        ASSERT_EQ(pthread_create(
                      &worker, &attributes,
                      [](void* context) -> void* {
                          // pthread_create takes a plain function pointer, so the lambda cannot
                          // capture and gets the reports through its context argument. The guard
                          // has to exist before the recursion starts.
                          FaultGuardScope guard(static_cast<Reports*>(context)->handler());
                          static_cast<void>(recurseForever(0));
                          return nullptr;
                      },
                      &reports),
                  0);
        pthread_attr_destroy(&attributes);
        // The worker ends up parked and never returns, so joining it would wait for ever.
        pthread_detach(worker);
        reports.waitFor(1);
        EXPECT_EQ(reports.records[0].ExceptionCode, EXCEPTION_STACK_OVERFLOW) << stackSize;
    }
}

TEST(FaultGuardScope, TheFaultingThreadIsParkedNotUnwoundAndReportedFromAnother) {
    // Its destructor would run if the faulting thread's stack were unwound or its function
    // returned, so the flag staying false rules out both.
    struct Witness {
        std::atomic<bool>* destroyed;
        ~Witness() { destroyed->store(true); }
    };
    std::atomic<bool> destroyed{false};
    std::atomic<pid_t> faultingThread{0};
    std::thread::id faultingId;
    Reports reports;
    std::thread worker([&] {
        // Stored before the fault, so the id is there for the liveness check once the report has
        // arrived.
        faultingThread = ThisThreadId();
        FaultGuardScope guard(reports.handler());
        ASSERT_TRUE(guard.guarding());
        Witness witness{&destroyed};
        storeToForbiddenPage();
        ADD_FAILURE() << "the faulting code went on";
    });
    // Taken before detach, after which the thread object no longer has an id. Detaching is needed
    // because destroying a joinable std::thread terminates the program.
    faultingId = worker.get_id();
    reports.waitFor(1);
    worker.detach();

    EXPECT_EQ(reports.records[0].ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
    EXPECT_NE(reports.callers[0], faultingId) << "reported on a thread of its own";
    EXPECT_NE(reports.callers[0], std::this_thread::get_id());
    EXPECT_FALSE(destroyed.load()) << "nothing of the faulting thread's stack is unwound";
    EXPECT_TRUE(ThreadAlive(faultingThread.load())) << "the thread stays, parked";
}

TEST(FaultGuardScope, EveryGuardedThreadThatFaultsIsReportedOnce) {
    Reports reports;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    auto faultWith = [&](void (*fault)()) {
        // The fault function is copied, since the parameter is gone once faultWith returns, while
        // the counters and reports live in the test and are shared by reference.
        return std::thread([&, fault] {
            FaultGuardScope guard(reports.handler());
            // Raised only once the guard is in place, so when the count reaches 2 both threads are
            // guarded and the signal to go cannot come too early.
            ++ready;
            while (!go.load()) {
                std::this_thread::yield();
            }
            fault();
        });
    };
    std::thread first = faultWith(storeToForbiddenPage);
    std::thread second = faultWith(loadFromForbiddenPage);
    while (ready.load() < 2) {
        std::this_thread::yield();
    }
    go = true; // both at once, as far as the machine allows
    reports.waitFor(2);
    first.detach();
    second.detach();
    // Held while reading, in case an unexpected further report arrives; the size check would then
    // see more than 2.
    std::lock_guard lock(reports.mutex);
    ASSERT_EQ(reports.records.size(), 2u);
    // Either thread may be reported first, so the sum is compared and not the order: 1 for the
    // store plus 0 for the load.
    const uintptr_t kinds = reports.records[0].ExceptionInformation[0] +
                            reports.records[1].ExceptionInformation[0];
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(kinds, 1u) << "one write and one read";
#else
    (void)kinds;
#endif
}

TEST(FaultGuardScope, TheInnermostScopeTakesTheFaultWhileItLives) {
    Reports outerReports;
    Reports innerReports;
    // An inner scope begins and ends before a second one opens, so the fault also shows that a
    // scope can be entered again after an earlier one has closed.
    std::thread worker([&] {
        FaultGuardScope outer(outerReports.handler());
        { FaultGuardScope inner(innerReports.handler()); }
        FaultGuardScope inner(innerReports.handler());
        loadFromForbiddenPage();
    });
    innerReports.waitFor(1);
    worker.detach();
    std::lock_guard lock(outerReports.mutex);
    EXPECT_TRUE(outerReports.records.empty());

    // Once the inner scope has ended, the outer one is back.
    Reports second;
    // Here the inner scope is already gone when the store faults, so the report has to reach the
    // outer handler.
    Reports secondInner;
    std::thread again([&] {
        FaultGuardScope outer(second.handler());
        { FaultGuardScope inner(secondInner.handler()); }
        storeToForbiddenPage();
    });
    second.waitFor(1);
    again.detach();
    std::lock_guard innerLock(secondInner.mutex);
    EXPECT_TRUE(secondInner.records.empty());
}

using FaultGuardDeathTest = ::testing::Test;

namespace {

// How an unguarded fault ends the process: its default action, or, under
// AddressSanitizer, the sanitizer's own report and exit. Either way it is not swallowed.
#if defined(KL_UNDER_ASAN)
const auto DiedOfTheFault = [](int) { return ::testing::ExitedWithCode(1); };
constexpr const char* FaultReport = "AddressSanitizer";
#else
// Without the sanitizer the process must die of the very signal passed in.
const auto DiedOfTheFault = [](int signal) { return ::testing::KilledBySignal(signal); };
constexpr const char* FaultReport = "";
#endif

} // namespace

// The guards in these cases exit with code 3 if they are called. A fault wrongly taken by a guard
// therefore ends the child in a way that does not match DiedOfTheFault, and the test fails.
TEST_F(FaultGuardDeathTest, FaultsOutsideAGuardKeepTheirDefaultBehaviour) {
    // The child starts the test program afresh instead of only forking, which matters in a process
    // where other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Another thread faults while this one is guarded.
    EXPECT_EXIT(
        {
            FaultGuardScope guard([](const EXCEPTION_RECORD&) { std::_Exit(3); });
            std::thread(storeToForbiddenPage).join();
        },
        DiedOfTheFault(SIGSEGV), FaultReport);
#if defined(__x86_64__) || defined(__i386__)
    // The same thread, after its guard has ended.
    EXPECT_EXIT(
        {
            { FaultGuardScope guard([](const EXCEPTION_RECORD&) { std::_Exit(3); }); }
            divideByZero();
        },
        DiedOfTheFault(SIGFPE), FaultReport);
#endif
    // A signal sent rather than caused is not a fault of the guarded code.
    EXPECT_EXIT(
        {
            FaultGuardScope guard([](const EXCEPTION_RECORD&) { std::_Exit(3); });
            raise(SIGSEGV);
        },
        DiedOfTheFault(SIGSEGV), FaultReport);
}

TEST_F(FaultGuardDeathTest, EndingTheProgramFlushesItsOutputAndRunsNoExitHandlers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Full buffering holds the words back until something flushes, so seeing them proves that the
    // output was flushed. The exit handler would end the process with 4, so code 3 proves that it
    // did not run.
    EXPECT_EXIT(
        {
            static char buffer[256];
            std::setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
            std::atexit([] { std::_Exit(4); });
            std::fputs("the last words", stderr);
            EndProgramNow(3);
        },
        ::testing::ExitedWithCode(3), "the last words");
}
