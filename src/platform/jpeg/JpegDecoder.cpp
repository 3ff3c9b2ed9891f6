// libjpeg reports fatal errors through a callback that must not return; the usual way out
// is longjmp back to the caller. Here the jump only ever crosses libjpeg's own C frames and
// the small function that called it, which holds nothing with a destructor: everything
// with one lives in the caller's frame.
#include "platform/jpeg/JpegDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace {

constexpr JDIMENSION RowsBetweenStopChecks = 16;

struct ErrorContext {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    int warnings = 0;
    bool onlyExtraneous = true;
    char firstWarning[JMSG_LENGTH_MAX] = {};
    char error[JMSG_LENGTH_MAX] = {};
};

ErrorContext& contextOf(j_common_ptr info) {
    // The manager is the context's first member.
    return *reinterpret_cast<ErrorContext*>(info->err);
}

[[noreturn]] void errorExit(j_common_ptr info) {
    ErrorContext& context = contextOf(info);
    (*info->err->format_message)(info, context.error);
    std::longjmp(context.jump, 1);
}

// Warnings are counted and classified; like djpeg, only the first is kept as text.
// Trace messages (level 0 and up) are dropped.
void emitMessage(j_common_ptr info, int level) {
    if (level >= 0) {
        return;
    }
    ErrorContext& context = contextOf(info);
    if (info->err->msg_code != JWRN_EXTRANEOUS_DATA) {
        context.onlyExtraneous = false;
    }
    if (context.warnings == 0) {
        (*info->err->format_message)(info, context.firstWarning);
    }
    ++context.warnings;
    ++info->err->num_warnings;
}

void outputMessage(j_common_ptr) {}

// djpeg's conversion of (inverted, as Adobe writes it) CMYK to RGB in its bitmap writer.
inline uint8_t cmykChannel(uint8_t colour, uint8_t black) {
    return static_cast<uint8_t>(static_cast<double>(colour) * static_cast<double>(black) / 255.0 +
                                0.5);
}

void cmykRowToBgr(const JSAMPLE* in, uint8_t* out, JDIMENSION width) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        out[2] = cmykChannel(in[0], in[3]);
        out[1] = cmykChannel(in[1], in[3]);
        out[0] = cmykChannel(in[2], in[3]);
    }
}

struct DecodeCall {
    std::span<const uint8_t> jpeg;
    unsigned eighths = 8;
    const JpegStrip* strip = nullptr;
    const JpegRowsFor* rowsFor = nullptr;
    const std::stop_token* stop = nullptr;
    JpegChroma chroma = JpegChroma::Smooth;
    jpeg_decompress_struct info{};
    ErrorContext errors;
    JpegDecodeStatus status = JpegDecodeStatus::Failed;
    JpegRows rows;
};

// Everything between setjmp and the last libjpeg call: no object with a destructor here.
void decodeGuarded(DecodeCall* call) {
    jpeg_decompress_struct* info = &call->info;
    info->err = jpeg_std_error(&call->errors.manager);
    call->errors.manager.error_exit = errorExit;
    call->errors.manager.emit_message = emitMessage;
    call->errors.manager.output_message = outputMessage;
    if (setjmp(call->errors.jump) != 0) {
        call->status = JpegDecodeStatus::Failed;
        jpeg_destroy_decompress(info);
        return;
    }
    jpeg_create_decompress(info);
    jpeg_mem_src(info, call->jpeg.data(), static_cast<unsigned long>(call->jpeg.size()));
    jpeg_read_header(info, TRUE);

    // djpeg's defaults, but the colour order of a bitmap. CMYK and YCCK come out as CMYK,
    // which djpeg's bitmap writer turns into RGB itself.
    const bool cmyk =
        info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    info->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    if (call->eighths < 8) {
        info->scale_num = call->eighths;
        info->scale_denom = 8;
    }
    jpeg_calc_output_dimensions(info);

    // The destination before the library sets aside its own buffers, so a size that cannot
    // be held is refused before anything large is allocated.
    call->rows = (*call->rowsFor)(info->output_width, info->output_height);
    if (call->rows.topRow == nullptr) {
        call->status = JpegDecodeStatus::Refused;
        jpeg_destroy_decompress(info);
        return;
    }
    info->do_fancy_upsampling = call->chroma == JpegChroma::Smooth ? TRUE : FALSE;
    jpeg_start_decompress(info);
    JSAMPARRAY scratch = nullptr;
    if (cmyk) {
        scratch = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                             info->output_width * 4, 1);
    }
    JSAMPROW targets[4];
    JDIMENSION sinceCheck = 0;
    const JDIMENSION strip = call->strip != nullptr ? call->strip->rows : 0;
    while (info->output_scanline < info->output_height) {
        if (sinceCheck >= RowsBetweenStopChecks) {
            sinceCheck = 0;
            if (call->stop->stop_requested()) {
                call->status = JpegDecodeStatus::Stopped;
                jpeg_destroy_decompress(info);
                return;
            }
        }
        const JDIMENSION y = info->output_scanline;
        const JDIMENSION inStrip = strip > 0 ? y % strip : y;
        uint8_t* target = call->rows.topRow + static_cast<ptrdiff_t>(inStrip) * call->rows.step;
        JDIMENSION got;
        if (cmyk) {
            got = jpeg_read_scanlines(info, scratch, 1);
            if (got == 1) {
                cmykRowToBgr(scratch[0], target, info->output_width);
            }
        } else {
            // Up to four rows at once where the library can give them.
            JDIMENSION want = info->rec_outbuf_height;
            if (want > 4) {
                want = 4;
            }
            if (want > info->output_height - y) {
                want = info->output_height - y;
            }
            if (strip > 0 && want > strip - inStrip) {
                want = strip - inStrip; // a read never runs past the strip
            }
            for (JDIMENSION i = 0; i < want; ++i) {
                targets[i] = target + static_cast<ptrdiff_t>(i) * call->rows.step;
            }
            got = jpeg_read_scanlines(info, targets, want);
        }
        if (got == 0) {
            break; // cannot happen with a memory source; never loop on it
        }
        sinceCheck += got;
        const JDIMENSION filled = inStrip + got;
        if (strip > 0 && (filled == strip || y + got == info->output_height) &&
            !call->strip->filled(y + got - filled, filled)) {
            call->status = JpegDecodeStatus::Refused;
            jpeg_destroy_decompress(info);
            return;
        }
    }
    jpeg_finish_decompress(info);
    jpeg_destroy_decompress(info);
    call->status = JpegDecodeStatus::Decoded;
}

// A printf-style format matched against a line: %d, %u, %x with flags and width; %c; %s.
bool matchesFormat(std::string_view format, std::string_view line) {
    size_t f = 0, l = 0;
    while (f < format.size()) {
        if (format[f] != '%') {
            if (l >= line.size() || line[l] != format[f]) {
                return false;
            }
            ++f;
            ++l;
            continue;
        }
        ++f;
        while (f < format.size() && (format[f] == '0' || format[f] == '-' || format[f] == 'l' ||
                                     (format[f] >= '1' && format[f] <= '9'))) {
            ++f;
        }
        if (f >= format.size()) {
            return false;
        }
        const char conversion = format[f++];
        if (conversion == '%') {
            if (l >= line.size() || line[l] != '%') {
                return false;
            }
            ++l;
        } else if (conversion == 'c') {
            if (l >= line.size()) {
                return false;
            }
            ++l;
        } else if (conversion == 's') {
            // The rest must match after some text: try every split.
            for (size_t split = l; split <= line.size(); ++split) {
                if (matchesFormat(format.substr(f), line.substr(split))) {
                    return true;
                }
            }
            return false;
        } else {
            while (l < line.size() && line[l] == ' ') {
                ++l; // a width pads with blanks
            }
            if (conversion == 'd' && l < line.size() && line[l] == '-') {
                ++l;
            }
            const size_t start = l;
            const bool hex = conversion == 'x' || conversion == 'X';
            while (l < line.size() &&
                   ((line[l] >= '0' && line[l] <= '9') ||
                    (hex && ((line[l] >= 'a' && line[l] <= 'f') || (line[l] >= 'A' && line[l] <= 'F'))))) {
                ++l;
            }
            if (l == start) {
                return false;
            }
        }
    }
    return l == line.size();
}

struct MessageFormat {
    int code;
    const char* text;
    bool warning;
    bool error;
};

// The version texts the table names come from a header the library does not install.
#define JVERSION ""
#define JCOPYRIGHT_SHORT ""
#define JMESSAGE(code, string) {code, string, std::string_view(#code).starts_with("JWRN_"), \
                                std::string_view(#code).starts_with("JERR_")},
constexpr MessageFormat MessageFormats[] = {
#include <jerror.h>
};

} // namespace

JpegDecodeOutcome DecodeJpegToBgr(std::span<const uint8_t> jpeg, const JpegRowsFor& rowsFor,
                                  std::stop_token stop) {
    return DecodeJpegToBgr(jpeg, 8, rowsFor, nullptr, std::move(stop));
}

uint32_t JpegScaledSide(uint32_t side, unsigned eighths) {
    return static_cast<uint32_t>((uint64_t{side} * eighths + 7) / 8);
}

unsigned JpegScaleFor(uint32_t width, uint32_t height, uint32_t targetWidth,
                      uint32_t targetHeight) {
    for (unsigned eighths = 1; eighths < 8; ++eighths) {
        if (JpegScaledSide(width, eighths) >= targetWidth &&
            JpegScaledSide(height, eighths) >= targetHeight) {
            return eighths;
        }
    }
    return 8;
}

JpegDecodeOutcome DecodeJpegToBgr(std::span<const uint8_t> jpeg, unsigned eighths,
                                  const JpegRowsFor& rowsFor, const JpegStrip* strip,
                                  std::stop_token stop, JpegChroma chroma) {
    DecodeCall call;
    call.jpeg = jpeg;
    call.chroma = chroma;
    call.strip = strip;
    call.eighths = eighths < 1 ? 1 : (eighths > 8 ? 8 : eighths);
    call.rowsFor = &rowsFor;
    call.stop = &stop;
    decodeGuarded(&call);

    JpegDecodeOutcome outcome;
    outcome.status = call.status;
    outcome.width = call.info.output_width;
    outcome.height = call.info.output_height;
    outcome.warnings = call.errors.warnings;
    outcome.onlyExtraneous = call.errors.onlyExtraneous;
    if (call.errors.warnings > 0) {
        outcome.messages += call.errors.firstWarning;
        outcome.messages += '\n';
    }
    if (call.status == JpegDecodeStatus::Failed) {
        outcome.messages += call.errors.error;
        outcome.messages += '\n';
    }
    return outcome;
}

JpegMessageKind ClassifyJpegMessage(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    for (const MessageFormat& format : MessageFormats) {
        if ((format.warning || format.error) && matchesFormat(format.text, line)) {
            if (format.code == JWRN_EXTRANEOUS_DATA) {
                return JpegMessageKind::ExtraneousData;
            }
            return format.warning ? JpegMessageKind::OtherWarning : JpegMessageKind::Error;
        }
    }
    return JpegMessageKind::Other;
}
