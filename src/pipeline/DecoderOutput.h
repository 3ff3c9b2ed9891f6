// A decoder's output for the run log, cut at a limit: a decoder that prints without end
// must not fill the disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class DecoderOutput {
public:
    explicit DecoderOutput(size_t limit) : limit_(limit) {}

    void Append(const char* bytes, size_t length);
    void Append(const std::string& text) { Append(text.data(), text.size()); }
    uint64_t cutBytes() const { return cut_; }
    // The text kept, and when some was cut one more line saying how much.
    std::string Text() const;

private:
    size_t limit_;
    std::string kept_;
    uint64_t cut_ = 0;
};
