// What a PAVIFILE and a PAVISTREAM are. Both are counted references, as on the
// platform: a stream holds its file, a compressed stream holds its source, and the
// file is completed when its last reference goes.
#pragma once

#include "platform/avifile/AviFile.h"
#include "platform/avifile/AviWriter.h"

struct AviFileObject {
    explicit AviFileObject(std::unique_ptr<AviOutput> output) : writer(std::move(output)) {}
    unsigned long references = 1;
    AviWriter writer;
    HRESULT completed = AVIERR_OK; // the result of completing the file, once done
};

struct AviStreamObject {
    virtual ~AviStreamObject() = default;
    virtual HRESULT setFormat(const void* format, LONG size) = 0;
    virtual HRESULT write(LONG start, const void* data, LONG size, DWORD flags) = 0;
    virtual HRESULT setHandler(FOURCC handler) = 0;
    virtual int64_t length() const = 0;
    unsigned long references = 1;
};

unsigned long AddRefAviFile(PAVIFILE file);
unsigned long AddRefAviStream(PAVISTREAM stream);
