// Catching processor faults (access violation, bus error, illegal instruction, arithmetic
// fault, stack overflow) on a guarded thread.
//
// Nothing is unwound after a fault: the faulting thread is parked for good (it never runs
// again, so what it was in the middle of is never touched by it), and the fault's
// description is handed to a callback on another thread. What the parked thread was using
// stays in an unknown state; once the user has been told, end the program with
// EndProgramNow().
#pragma once

#include "platform/Types.h"

#include <functional>
#include <memory>

constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr DWORD EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr DWORD EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095;
constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
constexpr DWORD EXCEPTION_NONCONTINUABLE = 0x1;

constexpr int EXCEPTION_MAXIMUM_PARAMETERS = 15;

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void* ExceptionAddress;
    DWORD NumberParameters;
    uintptr_t ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

// Called once, on the faults layer's own thread (ordinary thread context), with the
// description of the fault that parked the guarded thread. Keep it short: further faults
// wait for it.
using FaultHandler = std::function<void(const EXCEPTION_RECORD&)>;

// Guards the thread that makes it, for as long as it lives: a processor fault there parks
// the thread and calls `onFault`. Faults of unguarded threads keep their default behaviour.
// A scope made inside another on the same thread takes the thread's faults until it ends.
// When the process cannot guard (no thread or descriptor for the reports to spare), the
// thread stays unguarded.
class FaultGuardScope {
public:
    explicit FaultGuardScope(FaultHandler onFault);
    ~FaultGuardScope();
    FaultGuardScope(const FaultGuardScope&) = delete;
    FaultGuardScope& operator=(const FaultGuardScope&) = delete;

    bool guarding() const { return guard_ != nullptr; }

    struct Guard; // what the signal handler needs, made before any fault

private:
    std::unique_ptr<Guard> guard_;
};
