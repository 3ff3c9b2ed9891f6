// The compressor driver behind every libavcodec entry: answers the compression manager's
// ICM_* messages for one open instance of one entry.
//
// The output format (ICM_COMPRESS_GET_FORMAT) carries the encoder's private data, which is
// only known once the encoder is open; the encoder opened for it is kept and used by the
// following ICM_COMPRESS_BEGIN with the same size and settings, so the format written
// into the stream header and the frames always agree.
#pragma once

#include "platform/vcm/Vcm.h"
#include "platform/vcm/libav/LibavEncoder.h"
#include "platform/vcm/libav/LibavEntries.h"

#include <memory>

class LibavDriver : public CompressorDriver {
public:
    explicit LibavDriver(const LibavEntry& entry);
    ~LibavDriver() override;
    LRESULT Message(UINT message, LPARAM param1, LPARAM param2) override;

private:
    LRESULT getInfo(ICINFO* info, LPARAM size) const;
    LRESULT query(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) const;
    LRESULT getFormat(const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output);
    LRESULT getSize(const BITMAPINFOHEADER* input) const;
    LRESULT begin(const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output);
    LRESULT compress(ICCOMPRESS* frame, LPARAM size);
    LRESULT configure(LPARAM window, LPARAM flags);

    EncoderOptions optionsFor(const BITMAPINFOHEADER& input) const;
    // An unused encoder for these options: the prepared one when it matches, else new.
    LibavEncoder* prepare(const EncoderOptions& options);

    const LibavEntry& entry_;
    DWORD quality_;
    std::unique_ptr<LibavEncoder> encoder_;
    bool compressing_ = false;
};

// ICINFO as ICInfo and ICM_GETINFO report it for an entry.
ICINFO LibavInfo(const LibavEntry& entry);
