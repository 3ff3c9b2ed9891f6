// Ending the program after a processor fault.
#pragma once

// Ends the program at once with `status`, after flushing the standard output and error.
// No destructors or exit handlers run, so nothing waits for a parked thread or frees what
// it was in the middle of using.
[[noreturn]] void EndProgramNow(int status);
