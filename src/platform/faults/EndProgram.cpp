/*
 * Flushes both streams by hand, since _exit() discards buffered stdio output.
 */
#include "platform/faults/EndProgram.h"

#include <cstdio>
#include <unistd.h>

void EndProgramNow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}
