// AVI files written and read in memory for the AVI reader's fuzz target and its seeds.
#pragma once

#include "platform/avifile/AviOutput.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// An AviOutput whose file is a vector the caller keeps.
class MemoryAviOutput : public AviOutput {
public:
    explicit MemoryAviOutput(std::vector<uint8_t>* file) : file_(file) {}
    int writeAt(uint64_t offset, const iovec* pieces, int count, size_t* written) override {
        *written = 0;
        for (int i = 0; i < count; ++i) {
            const size_t end = static_cast<size_t>(offset) + *written + pieces[i].iov_len;
            if (end > (size_t{1} << 30))
                return 27; // EFBIG: the fuzz target never needs that much
            if (file_->size() < end)
                file_->resize(end);
            if (pieces[i].iov_len > 0)
                std::memcpy(file_->data() + offset + *written, pieces[i].iov_base, pieces[i].iov_len);
            *written += pieces[i].iov_len;
        }
        return 0;
    }
    int truncate(uint64_t size) override {
        file_->resize(static_cast<size_t>(size));
        return 0;
    }
    int close() override { return 0; }

private:
    std::vector<uint8_t>* file_;
};
