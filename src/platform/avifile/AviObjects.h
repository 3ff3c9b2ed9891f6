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
    AviStatus completed; // the result of completing the file, once done
};

struct AviStreamObject {
    virtual ~AviStreamObject() = default;
    virtual AviStatus setFormat(const void* format, LONG size) = 0;
    virtual AviStatus write(LONG start, const void* data, LONG size, DWORD flags) = 0;
    virtual AviStatus setHandler(FOURCC handler) = 0;
    virtual int64_t length() const = 0;
    unsigned long references = 1;
};

// What the layers below answered, as the answer of `call`.
inline AviStatus AnswerOf(AviCall call, AviStatus status) {
    status.call = call;
    return status;
}

unsigned long AddRefAviFile(PAVIFILE file);
unsigned long AddRefAviStream(PAVISTREAM stream);
