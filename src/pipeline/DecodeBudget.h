// How much memory pictures decoded ahead may take, and what one picture is expected to
// take: one rule for a run and for an analysis.
#pragma once

#include "pipeline/DecodePicture.h"

#include <cstdint>
#include <string>

// What the budget reserves for a picture before it decodes: its frame, from the size its
// header gives (turned when it will be turned), and room for the file and the decoder.
uint64_t EstimatedDecodeBytes(const std::string& path, const DecodeOptions& options);

// The memory pictures in flight may take: a quarter of the machine's, at most 48 MB.
// Decoding is fast (a 1080p picture takes a core ~5 ms): a few pictures in flight keep
// the cores busy, more would only take memory.
uint64_t DecodeBudget();
