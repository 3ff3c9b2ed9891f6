// Hooks for tests of the AVIFile services.
#pragma once

#include "platform/avifile/AviFile.h"

#include <cerrno>
#include <cstdint>

// From now on, writes to `file` fail once they reach `limit` bytes into the file: the
// write that crosses it is cut there and fails with `error`, as a full disk does.
void AviFileLimitWritesForTesting(PAVIFILE file, uint64_t limit, int error = ENOSPC);

// The points of a checkpoint (and of the closing) in the order they reach the disk.
enum class AviWriterStep {
    None,
    IndexesOnDisk,      // chunks, names and standard indexes synced
    RecordOnDisk,       // the record slot counting them synced
    PartSized,          // the open part's RIFF and movi sizes patched
    StreamIndexPatched, // one stream's super index patched (the video's first)
    HeadersPatched,     // super indexes, dmlh, avih and strh all patched
};

// The writer of `file` kills its process with SIGKILL the `nth` time it reaches `step`.
void AviFileKillAtForTesting(PAVIFILE file, AviWriterStep step, int nth = 1);

// How many AVIFileInit calls are not yet matched by AVIFileExit.
int AviFileInitCountForTesting();
