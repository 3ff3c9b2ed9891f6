/*
 * Parses version block nodes in place and finds one by its path of keys. ReadVersionNode turns an
 * offset into checked bounds, findChild uses it to step through siblings, and FindVersionNode
 * descends one level per key. Positions are offsets from the start of the block, and no bytes are
 * copied.
 */
#include "platform/version/VersionBlockNodes.h"

#include <algorithm>

namespace {

WORD read16(const BYTE* at) {
    return static_cast<WORD>(at[0] | (at[1] << 8));
}

// Rounds up to a multiple of four: 13 becomes 16, 16 stays.
size_t align4(size_t offset) {
    return (offset + 3) & ~static_cast<size_t>(3);
}

char lower(unsigned c) {
    return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
}

bool keyIs(const BYTE* block, const VersionNode& node, std::string_view key) {
    if (node.keyUnits != key.size()) {
        return false;
    }
    for (size_t i = 0; i < key.size(); ++i) {
        const WORD unit = read16(block + node.keyStart + 2 * i);
        // Units above 0xFF are refused before lower narrows them to a char; otherwise U+0161 would
        // match 'a'.
        if (unit > 0xFF || lower(unit) != lower(static_cast<unsigned char>(key[i]))) {
            return false;
        }
    }
    return true;
}

std::optional<VersionNode> findChild(const BYTE* block, const VersionNode& parent,
                                     std::string_view key) {
    size_t at = parent.childrenStart;
    // Aligning may carry `at` past parent.end, so the order of these tests keeps the subtraction
    // from wrapping.
    while (at < parent.end && parent.end - at >= 6) {
        const auto child = ReadVersionNode(block, at, parent.end);
        // Without a valid length the next sibling cannot be located, so the search ends.
        if (!child) {
            return std::nullopt;
        }
        if (keyIs(block, *child, key)) {
            return child;
        }
        at = align4(child->end);
    }
    return std::nullopt;
}

} // namespace

std::optional<VersionNode> ReadVersionNode(const BYTE* block, size_t start, size_t limit) {
    if (start > limit || limit - start < 6) {
        return std::nullopt;
    }
    VersionNode node;
    node.start = start;
    const WORD length = read16(block + start);
    // The minimum of 6 covers the three header words and ensures that findChild always moves
    // forward.
    if (length < 6 || length > limit - start) {
        return std::nullopt;
    }
    node.end = start + length;
    node.valueLength = read16(block + start + 2);
    node.type = read16(block + start + 4);
    node.keyStart = start + 6;
    size_t at = node.keyStart;
    while (true) {
        if (node.end - at < 2) {
            return std::nullopt; // the key runs past the node
        }
        if (read16(block + at) == 0) {
            break;
        }
        at += 2;
    }
    node.keyUnits = (at - node.keyStart) / 2;
    // For a node at 0 with key "ABC", the terminator is at 12, so the value starts at align4(14) =
    // 16, or at the node's end if that comes first.
    node.valueStart = std::min(align4(at + 2), node.end);
    const size_t wanted = node.type == 1 ? size_t{node.valueLength} * 2 : node.valueLength;
    node.valueBytes = std::min(wanted, node.end - node.valueStart);
    node.childrenStart = std::min(align4(node.valueStart + node.valueBytes), node.end);
    return node;
}

std::optional<VersionNode> FindVersionNode(const BYTE* block, std::string_view path) {
    // The root's wLength serves as its own limit, so the caller must ensure that many bytes are
    // present.
    auto node = ReadVersionNode(block, 0, read16(block));
    while (node && !path.empty()) {
        const size_t separator = path.find('\\');
        const std::string_view key = path.substr(0, separator);
        path =
            separator == std::string_view::npos ? std::string_view() : path.substr(separator + 1);
        // Empty keys are skipped, so a leading separator is harmless and "\" alone yields the
        // root.
        if (!key.empty()) {
            node = findChild(block, *node, key);
        }
    }
    return node;
}
