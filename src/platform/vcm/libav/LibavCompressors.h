#pragma once

// Registers with the compression manager every libavcodec-backed compressor whose encoder
// this machine's libavcodec has. Safe to call more than once (registers once).
void RegisterLibavcodecCompressors();
