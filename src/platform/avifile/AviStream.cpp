// The stream-level AVIFile calls, the same for plain and compressed streams.
#include "platform/avifile/AviStream.h"

#include <cstdint>

// Stream calls check their arguments, then go through the stream object's virtual methods, so a
// compressed stream can encode a frame before passing it to the stream beneath. A FileStream ends
// that path by handing everything to its file's writer under its number. It holds a reference on
// the file from construction to destruction, because each of its methods reaches through that
// pointer.
FileStream::FileStream(PAVIFILE file, size_t number) : file_(file), number_(number) {
    AddRefAviFile(file_);
}

FileStream::~FileStream() {
    AVIFileRelease(file_);
}

AviStatus FileStream::setFormat(const void* format, LONG size) {
    return file_->writer.setFormat(number_, format, static_cast<size_t>(size));
}

// A start beyond the current length is padded with empty samples: start 5 at length 3 adds two,
// then this one, giving length 6.
AviStatus FileStream::write(LONG start, const void* data, LONG size, DWORD flags) {
    return file_->writer.writeSample(number_, start, data, static_cast<size_t>(size), flags);
}

AviStatus FileStream::setHandler(FOURCC handler) {
    return file_->writer.setHandler(number_, handler);
}

int64_t FileStream::length() const {
    return file_->writer.streamLength(number_);
}

AviStatus AVIStreamSetFormat(PAVISTREAM stream, LONG position, const void* format, LONG size) {
    constexpr AviCall call = AviCall::StreamSetFormat;
    if (stream == nullptr)
        return {AVIERR_BADHANDLE, 0, call};
    // Formats that change within the stream (palette changes) are not written.
    if (position != 0)
        return {AVIERR_UNSUPPORTED, 0, call};
    // A negative size would turn into a huge size_t in FileStream::setFormat.
    if (format == nullptr || size <= 0)
        return {AVIERR_BADPARAM, 0, call};
    return AnswerOf(call, stream->setFormat(format, size));
}

AviStatus AVIStreamWrite(PAVISTREAM stream, LONG start, LONG samples, const void* buffer, LONG size,
                         DWORD flags, LONG* samplesWritten, LONG* bytesWritten) {
    constexpr AviCall call = AviCall::StreamWrite;
    // Both counts are cleared before any check, so a refused call reports zero.
    if (samplesWritten != nullptr)
        *samplesWritten = 0;
    if (bytesWritten != nullptr)
        *bytesWritten = 0;
    if (stream == nullptr)
        return {AVIERR_BADHANDLE, 0, call};
    // One chunk is one sample in the streams this library writes.
    if (start < 0 || samples != 1 || size < 0 || (buffer == nullptr && size > 0))
        return {AVIERR_BADPARAM, 0, call};
    const AviStatus result = AnswerOf(call, stream->write(start, buffer, size, flags));
    if (result) {
        if (samplesWritten != nullptr)
            *samplesWritten = 1;
        // This counts the caller's bytes; a compressed stream may have stored fewer.
        if (bytesWritten != nullptr)
            *bytesWritten = size;
    }
    return result;
}

LONG AVIStreamLength(PAVISTREAM stream) {
    if (stream == nullptr)
        return 0;
    const int64_t length = stream->length();
    // Lengths beyond LONG are capped: 3000000000 gives 2147483647.
    return length > INT32_MAX ? INT32_MAX : static_cast<LONG>(length);
}

unsigned long AddRefAviStream(PAVISTREAM stream) {
    return ++stream->references;
}

unsigned long AVIStreamRelease(PAVISTREAM stream) {
    if (stream == nullptr)
        return 0;
    if (--stream->references > 0)
        return stream->references;
    // Destruction also drops the reference the stream holds on its file or source stream.
    delete stream;
    return 0;
}
