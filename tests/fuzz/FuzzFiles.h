// For targets whose code under test reads a file: the input written to a file of this
// process's own, in a private folder under TMPDIR that goes when the process ends normally.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The path of the file now holding `bytes` (the same path each call).
const std::string& WriteFuzzInput(std::span<const uint8_t> bytes);
