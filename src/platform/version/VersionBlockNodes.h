// The nodes of a version block: one node read with every size checked against the bytes
// of its parent, and the walk from the root along a path of keys.
#pragma once

#include "platform/Types.h"

#include <optional>
#include <string_view>

struct VersionNode {
    size_t start = 0;         // offset of wLength
    size_t end = 0;           // start + wLength
    WORD valueLength = 0;     // as stored: bytes, or UTF-16 units for text values
    WORD type = 0;            // 1: text, 0: binary
    size_t keyStart = 0;      // first UTF-16 unit of the key
    size_t keyUnits = 0;      // without the terminator
    size_t valueStart = 0;    // 32-bit aligned, after the key
    size_t valueBytes = 0;    // clamped to the node
    size_t childrenStart = 0; // 32-bit aligned, after the value
};

// The node at `start`, if it lies whole within [start, limit) of `block`.
std::optional<VersionNode> ReadVersionNode(const BYTE* block, size_t start, size_t limit);

// The node at the end of `path` ('\'-separated keys, compared without regard to case),
// starting at the root node of a block whose root wLength is trusted.
std::optional<VersionNode> FindVersionNode(const BYTE* block, std::string_view path);
