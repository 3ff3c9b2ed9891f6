// A stream of an AVI file: its samples go to the file's writer under its number.
#pragma once

#include "platform/avifile/AviObjects.h"

class FileStream : public AviStreamObject {
public:
    FileStream(PAVIFILE file, size_t number);
    ~FileStream() override;

    AviStatus setFormat(const void* format, LONG size) override;
    AviStatus write(LONG start, const void* data, LONG size, DWORD flags) override;
    AviStatus setHandler(FOURCC handler) override;
    int64_t length() const override;

private:
    PAVIFILE file_;
    size_t number_;
};
