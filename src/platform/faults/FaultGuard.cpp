// Processor faults become signals here (SIGSEGV, SIGBUS, SIGILL, SIGFPE). One set of
// handlers serves the whole process; it acts only for a thread inside a FaultGuardScope
// and hands every other fault on to whatever handled it before, so those keep their
// default behaviour. A guarded thread gets an alternate signal stack, so that a stack
// overflow can still be handled.
//
// The handler never returns to the faulting code and never jumps over its frames: it
// describes the fault into the record its guard made beforehand, queues the guard for the
// watcher thread through an eventfd, and parks the thread for good. Only async-signal-safe
// work happens there (lock-free atomics, write(), sigsuspend()); the guard's callback runs
// on the watcher, in ordinary thread context.
#include "platform/faults/FaultGuard.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <system_error>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

namespace {

using Guard = FaultGuardScope::Guard;

// Plain pointer in static TLS: readable from a signal handler without allocation.
thread_local Guard* currentGuard __attribute__((tls_model("initial-exec"))) = nullptr;

constexpr int guardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction previousActions[NSIG];

uintptr_t currentStackLow() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) {
        return 0;
    }
    void* low = nullptr;
    size_t size = 0;
    uintptr_t result =
        pthread_attr_getstack(&attributes, &low, &size) == 0 ? reinterpret_cast<uintptr_t>(low) : 0;
    pthread_attr_destroy(&attributes);
    return result;
}

// The signal stack of one guard, when the thread had none of its own.
class AlternateStack {
public:
    AlternateStack() {
        stack_t current{};
        if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) {
            return; // the thread has one already (perhaps an outer guard's): keep it
        }
        long minimum = sysconf(_SC_MINSIGSTKSZ);
        size_ = static_cast<size_t>(minimum > 0 ? minimum : 0) + 64 * 1024;
        void* memory =
            mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            return;
        }
        stack_t ours{};
        ours.ss_sp = memory;
        ours.ss_size = size_;
        if (sigaltstack(&ours, &previous_) != 0) {
            munmap(memory, size_);
            return;
        }
        memory_ = memory;
    }
    ~AlternateStack() {
        if (memory_ == nullptr) {
            return;
        }
        sigaltstack(&previous_, nullptr);
        munmap(memory_, size_);
    }
    AlternateStack(const AlternateStack&) = delete;
    AlternateStack& operator=(const AlternateStack&) = delete;

private:
    void* memory_ = nullptr;
    size_t size_ = 0;
    stack_t previous_{};
};

} // namespace

struct FaultGuardScope::Guard {
    FaultHandler onFault;
    EXCEPTION_RECORD record{};
    Guard* outer = nullptr;
    uintptr_t stackLow = 0; // lowest address of this thread's stack; 0 when unknown
    AlternateStack signalStack;
};

namespace {

// A fault within this distance of the stack pointer, or of the stack's low end, is the
// stack running out rather than a stray pointer.
constexpr uintptr_t stackOverflowReach = 64 * 1024;

uintptr_t instructionPointer(const ucontext_t* context) {
#if defined(__x86_64__)
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(context->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

uintptr_t stackPointer(const ucontext_t* context) {
#if defined(__x86_64__)
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_ESP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(context->uc_mcontext.sp);
#else
    (void)context;
    return 0;
#endif
}

// 1 for a write, 0 for a read (or when the processor does not tell).
uintptr_t accessKind(const ucontext_t* context) {
#if defined(__x86_64__) || defined(__i386__)
    constexpr long pageFaultTrap = 14;
    constexpr long writeBit = 2;
    if (context->uc_mcontext.gregs[REG_TRAPNO] == pageFaultTrap) {
        return (context->uc_mcontext.gregs[REG_ERR] & writeBit) != 0 ? 1 : 0;
    }
#else
    (void)context;
#endif
    return 0;
}

bool isStackOverflow(uintptr_t address, uintptr_t sp, uintptr_t stackLow) {
    bool nearStackPointer = address + stackOverflowReach >= sp && address < sp + stackOverflowReach;
    bool nearStackEnd = stackLow != 0 && address + stackOverflowReach >= stackLow &&
                        address < stackLow + stackOverflowReach;
    return nearStackPointer || nearStackEnd;
}

void describeFault(int signal, const siginfo_t* info, const ucontext_t* context, uintptr_t stackLow,
                   EXCEPTION_RECORD* record) {
    *record = EXCEPTION_RECORD{};
    record->ExceptionFlags = 0;
    record->ExceptionRecord = nullptr;
    record->ExceptionAddress = reinterpret_cast<void*>(instructionPointer(context));
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    switch (signal) {
    case SIGSEGV:
        record->ExceptionCode = isStackOverflow(address, stackPointer(context), stackLow)
                                    ? EXCEPTION_STACK_OVERFLOW
                                    : EXCEPTION_ACCESS_VIOLATION;
        record->NumberParameters = 2;
        record->ExceptionInformation[0] = accessKind(context);
        record->ExceptionInformation[1] = address;
        break;
    case SIGBUS:
        if (info->si_code == BUS_ADRALN) {
            record->ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
        } else {
            record->ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
            record->NumberParameters = 2;
            record->ExceptionInformation[0] = accessKind(context);
            record->ExceptionInformation[1] = address;
        }
        break;
    case SIGILL:
        record->ExceptionCode = info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG
                                    ? EXCEPTION_PRIV_INSTRUCTION
                                    : EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    default: // SIGFPE
        switch (info->si_code) {
        case FPE_INTDIV:
            record->ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO;
            break;
        case FPE_INTOVF:
            record->ExceptionCode = EXCEPTION_INT_OVERFLOW;
            break;
        case FPE_FLTDIV:
            record->ExceptionCode = EXCEPTION_FLT_DIVIDE_BY_ZERO;
            break;
        default:
            record->ExceptionCode = EXCEPTION_FLT_INVALID_OPERATION;
            break;
        }
        break;
    }
}

// Not ours to handle: behave as if we had never been installed.
void passOn(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = previousActions[signal];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler == SIG_IGN && info->si_code <= 0) {
        return; // a sent signal that was ignored stays ignored
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // Back to the default action. A real fault re-executes the instruction on return and
    // dies of it as it would have (an ignored fault kills too, as the kernel forces it); a
    // signal that was sent is sent again, now to the default.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (info->si_code <= 0) {
        raise(signal);
    }
}

// Guards that faulted, in the order they did, for the watcher. A fixed table: the handler
// may not allocate. Faults past its end still park their thread, unreported.
constexpr unsigned maximumFaults = 64;
std::atomic<Guard*> faulted[maximumFaults];
std::atomic<unsigned> faultsClaimed{0};
static_assert(std::atomic<Guard*>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

// The watcher's eventfd; -1 until the watcher runs.
int faultNotices = -1;

// Async-signal-safe: the guard joins the queue, the watcher is woken.
void queueForWatcher(Guard* guard) {
    const unsigned index = faultsClaimed.fetch_add(1, std::memory_order_acq_rel);
    if (index >= maximumFaults) {
        return;
    }
    faulted[index].store(guard, std::memory_order_release);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(faultNotices, &one, sizeof one);
}

[[noreturn]] void parkForever() {
    sigset_t everything;
    sigfillset(&everything);
    for (;;) {
        sigsuspend(&everything);
    }
}

void onFault(int signal, siginfo_t* info, void* context) {
    Guard* guard = currentGuard;
    // si_code <= 0: sent by kill() or raise(), not a fault of the code being run.
    if (guard == nullptr || info->si_code <= 0) {
        passOn(signal, info, context);
        return;
    }
    currentGuard = nullptr; // a fault from here on is the handler's own: not caught again
    describeFault(signal, info, static_cast<const ucontext_t*>(context), guard->stackLow,
                  &guard->record);
    queueForWatcher(guard);
    parkForever();
}

// Runs each faulted guard's callback, one at a time, in the order they faulted.
void watchForFaults(int notices) {
    // Signals meant for the process go to the threads that want them.
    sigset_t others;
    sigfillset(&others);
    for (int signal : guardedSignals) {
        sigdelset(&others, signal);
    }
    pthread_sigmask(SIG_BLOCK, &others, nullptr);
    unsigned handled = 0;
    for (;;) {
        uint64_t count = 0;
        if (read(notices, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        while (handled < maximumFaults) {
            Guard* guard = faulted[handled].load(std::memory_order_acquire);
            if (guard == nullptr) {
                break;
            }
            ++handled;
            guard->onFault(guard->record);
        }
    }
}

// The watcher and the handlers, once per process; false when they cannot be had.
bool startWatching() {
    static const bool started = [] {
        const int notices = eventfd(0, EFD_CLOEXEC);
        if (notices < 0) {
            return false;
        }
        try {
            std::thread(watchForFaults, notices).detach();
        } catch (const std::system_error&) {
            close(notices);
            return false;
        }
        faultNotices = notices;
        for (int signal : guardedSignals) {
            struct sigaction action {};
            action.sa_sigaction = onFault;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, &previousActions[signal]);
        }
        return true;
    }();
    return started;
}

} // namespace

FaultGuardScope::FaultGuardScope(FaultHandler onFault) {
    if (!onFault || !startWatching()) {
        return;
    }
    guard_ = std::make_unique<Guard>();
    guard_->onFault = std::move(onFault);
    guard_->outer = currentGuard;
    guard_->stackLow = currentStackLow();
    // The handler on this thread sees the guard whole.
    std::atomic_signal_fence(std::memory_order_release);
    currentGuard = guard_.get();
}

FaultGuardScope::~FaultGuardScope() {
    if (guard_) {
        currentGuard = guard_->outer;
    }
}
