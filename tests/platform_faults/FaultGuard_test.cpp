#include "platform/faults/FaultGuard.h"

#include <csignal>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>

namespace {

int* volatile nullPointer = nullptr;
volatile int zero = 0;

void writeThroughNull(void*) {
    *nullPointer = 1;
}

void readThroughNull(void*) {
    volatile int value = *nullPointer;
    (void)value;
}

void divideByZero(void* context) {
    volatile int dividend = 7;
    *static_cast<volatile int*>(context) = dividend / zero;
}

void illegalInstruction(void*) {
    __builtin_trap();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
__attribute__((noinline)) int recurseForever(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    frame[sizeof(frame) - 1] = static_cast<char>(depth);
    // Used after the call, so the recursion cannot become a loop.
    return recurseForever(depth + 1) + frame[depth % sizeof(frame)];
}
#pragma GCC diagnostic pop

void overflowTheStack(void* context) {
    *static_cast<int*>(context) = recurseForever(0);
}

void finishNormally(void* context) {
    *static_cast<int*>(context) = 42;
}

bool inside(void* address, void (*function)(void*)) {
    auto at = reinterpret_cast<uintptr_t>(address);
    auto start = reinterpret_cast<uintptr_t>(function);
    return at >= start && at < start + 256;
}

} // namespace

TEST(RunGuarded, ABodyThatEndsReturnsOne) {
    int result = 0;
    EXCEPTION_RECORD record{};
    EXPECT_EQ(RunGuarded(finishNormally, &result, &record), 1);
    EXPECT_EQ(result, 42);
}

TEST(RunGuarded, AccessViolationsGiveCodeAccessKindAndAddress) {
    struct Case {
        void (*body)(void*);
        uintptr_t writeFlag;
    } cases[] = {{writeThroughNull, 1}, {readThroughNull, 0}};
    for (const Case& c : cases) {
        EXCEPTION_RECORD record{};
        ASSERT_EQ(RunGuarded(c.body, nullptr, &record), 0);
        EXPECT_EQ(record.ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
        EXPECT_EQ(record.ExceptionFlags, 0u);
        EXPECT_EQ(record.ExceptionRecord, nullptr);
        ASSERT_EQ(record.NumberParameters, 2u);
#if defined(__x86_64__) || defined(__i386__)
        EXPECT_EQ(record.ExceptionInformation[0], c.writeFlag);
#endif
        EXPECT_EQ(record.ExceptionInformation[1], 0u) << "the address that was touched";
        EXPECT_TRUE(inside(record.ExceptionAddress, c.body))
            << "the faulting instruction lies in the body";
    }
}

TEST(RunGuarded, ArithmeticAndInstructionFaults) {
    struct Case {
        const char* name;
        void (*body)(void*);
        DWORD code;
    } cases[] = {
        {"divide by zero", divideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
#if defined(__x86_64__) || defined(__i386__)
        {"ud2", illegalInstruction, EXCEPTION_ILLEGAL_INSTRUCTION},
#endif
    };
    for (const Case& c : cases) {
        int result = 0;
        EXCEPTION_RECORD record{};
        ASSERT_EQ(RunGuarded(c.body, &result, &record), 0) << c.name;
        EXPECT_EQ(record.ExceptionCode, c.code) << c.name;
        EXPECT_TRUE(inside(record.ExceptionAddress, c.body)) << c.name;
    }
}

TEST(RunGuarded, StackOverflowIsCaughtOnTheMainThreadAndOnAWorker) {
    auto overflow = [] {
        int result = 0;
        EXCEPTION_RECORD record{};
        int ran = RunGuarded(overflowTheStack, &result, &record);
        EXPECT_EQ(ran, 0);
        EXPECT_EQ(record.ExceptionCode, EXCEPTION_STACK_OVERFLOW);
        // The thread goes on working, with a stack to spare.
        EXPECT_EQ(RunGuarded(finishNormally, &result, &record), 1);
    };
    overflow();

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t worker;
    ASSERT_EQ(pthread_create(
                  &worker, &attributes,
                  [](void* job) -> void* {
                      (*static_cast<decltype(overflow)*>(job))();
                      return nullptr;
                  },
                  &overflow),
              0);
    pthread_join(worker, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(RunGuarded, TheThreadIsGuardedAgainAfterAFault) {
    for (int round = 0; round < 3; ++round) {
        EXCEPTION_RECORD record{};
        EXPECT_EQ(RunGuarded(writeThroughNull, nullptr, &record), 0) << round;
        EXPECT_EQ(record.ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
        int result = 0;
        EXPECT_EQ(RunGuarded(finishNormally, &result, &record), 1);
    }
    // The signal mask came back with the jump: a fault would otherwise be fatal now.
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    EXPECT_FALSE(sigismember(&blocked, SIGSEGV));
}

TEST(RunGuarded, NestedGuardsCatchAtTheInnermost) {
    struct Nest {
        int inner = -1;
        int quotient = 0;
        EXCEPTION_RECORD innerRecord{};
    } nest;
    EXCEPTION_RECORD outer{};
    int ran = RunGuarded(
        [](void* context) {
            auto* n = static_cast<Nest*>(context);
            n->inner = RunGuarded(writeThroughNull, nullptr, &n->innerRecord);
            divideByZero(&n->quotient); // now the outer guard's turn
        },
        &nest, &outer);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(nest.inner, 0);
    EXPECT_EQ(nest.innerRecord.ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ(outer.ExceptionCode, EXCEPTION_INT_DIVIDE_BY_ZERO);
}

TEST(RunGuarded, GuardsOnlyItsOwnThread) {
    EXCEPTION_RECORD record{};
    std::thread([&] { EXPECT_EQ(RunGuarded(writeThroughNull, nullptr, &record), 0); }).join();
    EXPECT_EQ(record.ExceptionCode, EXCEPTION_ACCESS_VIOLATION);
}

using RunGuardedDeathTest = ::testing::Test;

TEST_F(RunGuardedDeathTest, FaultsOutsideAGuardKeepTheirDefaultBehaviour) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Another thread faults while this one is guarded: the process dies of SIGSEGV.
    EXPECT_EXIT(
        {
            RunGuarded([](void*) { std::thread([] { writeThroughNull(nullptr); }).join(); },
                       nullptr, nullptr);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // The same thread, after its guard has ended.
    EXPECT_EXIT(
        {
            int result = 0;
            RunGuarded(finishNormally, &result, nullptr);
            divideByZero(&result);
        },
        ::testing::KilledBySignal(SIGFPE), "");
    // A signal sent rather than caused is not a fault of the guarded code.
    EXPECT_EXIT({ RunGuarded([](void*) { raise(SIGSEGV); }, nullptr, nullptr); },
                ::testing::KilledBySignal(SIGSEGV), "");
}
