// What the fake decoder's `talk N` prints: 16-byte numbered lines, even ones on stdout and
// odd ones on stderr.
#pragma once

#include <cstdio>
#include <string>

inline std::string FakeDecoderTalkLine(long line) {
    char text[32];
    std::snprintf(text, sizeof text, "%07ld %s\n", line, line % 2 ? "stderr" : "stdout");
    return text;
}

// Both streams of `talk bytes` together, in the order the lines are written.
inline std::string FakeDecoderTalk(long bytes) {
    std::string text;
    for (long line = 0; line * 16 < bytes; ++line) {
        text += FakeDecoderTalkLine(line);
    }
    return text;
}
