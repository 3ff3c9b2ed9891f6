// Hooks for tests of the AVIFile services.
#pragma once

#include "platform/avifile/AviFile.h"

#include <cerrno>
#include <cstdint>

// From now on, writes to `file` fail once they reach `limit` bytes into the file: the
// write that crosses it is cut there and fails with `error`, as a full disk does.
void AviFileLimitWritesForTesting(PAVIFILE file, uint64_t limit, int error = ENOSPC);

// How many AVIFileInit calls are not yet matched by AVIFileExit.
int AviFileInitCountForTesting();
