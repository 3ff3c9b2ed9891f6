// A stretch of work on a guarded thread of its own, for a caller that must go on after a
// processor fault in it.
#pragma once

#include "platform/faults/FaultGuard.h"

#include <functional>
#include <optional>

// Runs `body` on a new thread, guarded, and waits for it. Nothing when it ran to its end
// (an exception it threw is thrown again here); the fault's description when a processor
// fault parked it. A parked thread is left detached with whatever it was using: end the
// program (EndProgramNow) once the fault has been dealt with.
std::optional<EXCEPTION_RECORD> RunOnGuardedThread(const std::function<void()>& body);
