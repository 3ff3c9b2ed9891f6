// A file-size limit (RLIMIT_FSIZE) reached while writing is a full disk to this program:
// the write fails with EFBIG and the video is completed with what fitted, instead of the
// process being killed by SIGXFSZ.
#pragma once

// Called once at program start, before any thread or child process is started.
void IgnoreFileSizeLimitSignal();
