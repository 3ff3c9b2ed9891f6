// What guarding costs: making and ending a guard (done once per encoder thread and once
// per run), a run body on a guarded thread of its own against a plain thread, and the time
// from a fault to its report on the watcher thread. Prints figures; sets no limits.
#include "platform/faults/FaultGuard.h"
#include "platform/faults/GuardedThread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration elapsed) {
    return std::chrono::duration<double, std::micro>(elapsed).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

volatile int* ForbiddenPage() {
    static void* const page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return static_cast<volatile int*>(page);
}

} // namespace

int main() {
    constexpr int rounds = 2000;
    const auto ignore = [](const EXCEPTION_RECORD&) {};
    { FaultGuardScope first(ignore); } // the watcher starts once, not counted

    // On a thread of its own, as the guards of the program are (the main thread's stack is
    // found by reading the process's memory map, a slower path).
    std::vector<double> scopes;
    std::thread([&] {
        for (int i = 0; i < rounds; ++i) {
            const Clock::time_point start = Clock::now();
            { FaultGuardScope guard(ignore); }
            scopes.push_back(Microseconds(Clock::now() - start));
        }
    }).join();

    std::vector<double> plain;
    std::vector<double> guarded;
    for (int i = 0; i < rounds / 4; ++i) {
        Clock::time_point start = Clock::now();
        std::thread([] {}).join();
        plain.push_back(Microseconds(Clock::now() - start));
        start = Clock::now();
        RunOnGuardedThread([] {});
        guarded.push_back(Microseconds(Clock::now() - start));
    }

    // Each fault parks a thread for good: a few are enough.
    std::vector<double> reports;
    for (int i = 0; i < 20; ++i) {
        std::mutex mutex;
        std::condition_variable arrived;
        bool reported = false;
        Clock::time_point faulted;
        Clock::time_point seen;
        std::thread worker([&] {
            FaultGuardScope guard([&](const EXCEPTION_RECORD&) {
                std::lock_guard lock(mutex);
                seen = Clock::now();
                reported = true;
                arrived.notify_all();
            });
            faulted = Clock::now();
            *ForbiddenPage() = 1;
        });
        std::unique_lock lock(mutex);
        arrived.wait(lock, [&] { return reported; });
        worker.detach();
        reports.push_back(Microseconds(seen - faulted));
    }

    std::printf("guard made and ended:               %8.2f us (median of %d)\n", Median(scopes),
                rounds);
    std::printf("plain thread started and joined:    %8.2f us (median of %d)\n", Median(plain),
                rounds / 4);
    std::printf("guarded thread started and joined:  %8.2f us (median of %d)\n", Median(guarded),
                rounds / 4);
    std::printf("fault to its report on the watcher: %8.2f us (median of %zu)\n", Median(reports),
                reports.size());
    return 0;
}
