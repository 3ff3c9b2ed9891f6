/*
 * Makes the process ignore SIGXFSZ; child processes inherit that across exec.
 */
#include "platform/avifile/FileSizeLimit.h"

#include <csignal>

void IgnoreFileSizeLimitSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}
