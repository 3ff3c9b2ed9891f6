// libjpeg reports fatal errors through a callback that must not return; the usual way out
// is longjmp back to the caller. Here the jump only ever crosses libjpeg's own C frames and
// the small function that called it, which holds nothing with a destructor: everything
// with one lives in the caller's frame.
#include "platform/jpeg/JpegDecoder.h"

#include "platform/files/FileBytes.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace {

using Clock = std::chrono::steady_clock;

// libjpeg's tables, pools and small buffers, beyond what the header's sizes account for.
constexpr uint64_t LibraryRoom = 1 << 20;
// The clock is read once in this many calls of the progress monitor (one per row of MCUs).
constexpr unsigned MonitorCallsPerClockRead = 16;

struct ErrorContext {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    int warnings = 0;
    bool onlyExtraneous = true;
    bool endedEarly = false; // the bytes ran out (libjpeg then pretends an EOI)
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
    if (info->err->msg_code == JWRN_JPEG_EOF) {
        context.endedEarly = true;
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

struct DecodeCall;

struct ProgressContext {
    jpeg_progress_mgr manager{};
    DecodeCall* call = nullptr;
};

// Everything a decode keeps across libjpeg's calls, in the caller's frame.
struct DecodeCall {
    std::span<const uint8_t> jpeg;
    unsigned eighths = 8;
    const JpegStrip* strip = nullptr;
    JpegChroma chroma = JpegChroma::Smooth;
    const JpegRowsForHeader* rowsFor = nullptr;
    const JpegPlanesForHeader* planesFor = nullptr;
    const JpegDecodeLimits* limits = nullptr;
    const std::stop_token* stop = nullptr;
    jpeg_decompress_struct info{};
    ErrorContext errors;
    ProgressContext progress;
    JpegDecodeStatus status = JpegDecodeStatus::Failed;
    JpegDecodeStatus aborted = JpegDecodeStatus::Failed; // what a jump from the monitor means
    JpegRows rows;
    bool headerRead = false;
    JpegHeader header;
    bool exifSeen = false;
    size_t exifOffset = 0;
    size_t exifLength = 0;
    bool timed = false;
    Clock::time_point deadline;
    unsigned monitorCalls = 0;
    const std::function<void(size_t)>* read = nullptr;
    size_t toldRead = 0; // how far `read` was told
};

DecodeCall& callOf(j_common_ptr info) {
    return *static_cast<DecodeCall*>(info->client_data);
}

[[noreturn]] void abortDecode(DecodeCall& call, JpegDecodeStatus status) {
    call.aborted = status;
    std::longjmp(call.errors.jump, 2);
}

// How far the library reads between two reports of how far it has read.
constexpr size_t ReadStep = size_t{256} << 10;

// Called by libjpeg for every row of MCUs of every scan it reads, and for every call that
// reads rows: the one place a long decode can be ended.
void progressMonitor(j_common_ptr common) {
    DecodeCall& call = callOf(common);
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > call.limits->mostScans) {
        std::snprintf(call.errors.error, sizeof call.errors.error, "%s",
                      TooManyScansMessage(info->input_scan_number, call.limits->mostScans).c_str());
        abortDecode(call, JpegDecodeStatus::Failed);
    }
    if (call.stop->stop_requested()) {
        abortDecode(call, JpegDecodeStatus::Stopped);
    }
    if (call.timed && ++call.monitorCalls % MonitorCallsPerClockRead == 0 &&
        Clock::now() >= call.deadline) {
        abortDecode(call, JpegDecodeStatus::TimedOut);
    }
    if (call.read != nullptr) {
        // The memory source only reads forward, so what it has passed is read for good.
        const uint8_t* at = info->src->next_input_byte;
        const uint8_t* begin = call.jpeg.data();
        if (at >= begin && at <= begin + call.jpeg.size() &&
            static_cast<size_t>(at - begin) >= call.toldRead + ReadStep) {
            call.toldRead = static_cast<size_t>(at - begin);
            (*call.read)(call.toldRead);
        }
    }
}

// APP1 read as libjpeg skips any application segment (its length, then that many bytes
// less two; nothing when the length is shorter), noting where the first EXIF one lies.
boolean readApp1(j_decompress_ptr info) {
    DecodeCall& call = callOf(reinterpret_cast<j_common_ptr>(info));
    jpeg_source_mgr* source = info->src;
    long length = 0;
    for (int i = 0; i < 2; ++i) {
        if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(info)) {
            return FALSE;
        }
        length = (length << 8) | *source->next_input_byte++;
        --source->bytes_in_buffer;
    }
    length -= 2;
    if (length <= 0) {
        return TRUE;
    }
    const uint8_t* at = source->next_input_byte;
    const uint8_t* begin = call.jpeg.data();
    if (!call.exifSeen && at >= begin && at < begin + call.jpeg.size() &&
        source->bytes_in_buffer >= 4 && std::memcmp(at, "Exif", 4) == 0) {
        call.exifSeen = true;
        call.exifOffset = static_cast<size_t>(at - begin);
        call.exifLength = std::min<size_t>(static_cast<size_t>(length), source->bytes_in_buffer);
    }
    (*source->skip_input_data)(info, length);
    return TRUE;
}

uint64_t roundUp(uint64_t value, uint64_t step) {
    return step == 0 ? value : (value + step - 1) / step * step;
}

// What libjpeg will set aside for this picture at its output size (after
// jpeg_calc_output_dimensions), from its own sizes of the components.
uint64_t libraryBytesOf(const jpeg_decompress_struct& info, bool cmyk) {
    const bool wholeImage = info.progressive_mode || info.comps_in_scan < info.num_components;
    uint64_t bytes = LibraryRoom;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const uint64_t blocksWide = roundUp(component.width_in_blocks, component.h_samp_factor);
        const uint64_t blocksHigh = roundUp(component.height_in_blocks, component.v_samp_factor);
        const uint64_t blockRow = blocksWide * sizeof(JBLOCK);
        // The coefficients: the whole image, or one row of MCUs.
        bytes += wholeImage ? blockRow * blocksHigh : blockRow * component.v_samp_factor;
        // The sample rows of a row of MCUs, with the context rows above and below.
        bytes += blocksWide * DCTSIZE * component.v_samp_factor * DCTSIZE * 3;
    }
    // Upsampling and colour conversion, and the row CMYK comes out in.
    bytes += uint64_t{info.output_width} * 4 * info.max_v_samp_factor * DCTSIZE * 2;
    if (cmyk) {
        bytes += uint64_t{info.output_width} * 4;
    }
    return bytes;
}

// The fewest bytes Huffman-coded data can take for this frame: at least one bit for each
// block of every component when the first scan holds them all (a sequential picture in one
// scan), else for each block of the smallest component (the first scan codes every block
// of the components it holds: every DC of a progressive picture's).
uint64_t fewestCodedBytes(const jpeg_decompress_struct& info) {
    uint64_t sum = 0;
    uint64_t smallest = UINT64_MAX;
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& component = info.comp_info[c];
        const uint64_t blocks = uint64_t{component.width_in_blocks} * component.height_in_blocks;
        sum += blocks;
        smallest = std::min(smallest, blocks);
    }
    if (info.arith_code) {
        return 0;
    }
    const bool everyComponent = !info.progressive_mode && info.comps_in_scan == info.num_components;
    const uint64_t bits = everyComponent ? sum : smallest;
    return bits / 8;
}

// The JpegInfo libjpeg's reading gives; the frame marker's kind (baseline or extended),
// which libjpeg does not tell, from our walk when it found the same frame.
JpegInfo infoOf(const DecodeCall& call) {
    const jpeg_decompress_struct& info = call.info;
    const JpegInfo walked = ReadJpegInfo(call.jpeg);
    JpegInfo read;
    read.isJpeg = true;
    read.hasFrame = true;
    read.width = info.image_width;
    read.height = info.image_height;
    read.components = info.num_components;
    read.precision = info.data_precision;
    read.storedSize = call.jpeg.size();
    if (info.arith_code) {
        read.process = JpegProcess::Arithmetic;
    } else if (info.progressive_mode) {
        read.process = JpegProcess::Progressive;
    } else {
        const bool same = walked.hasFrame && walked.width == read.width &&
                          walked.height == read.height && walked.components == read.components;
        read.process = same && (walked.process == JpegProcess::Baseline ||
                                walked.process == JpegProcess::Extended)
                           ? walked.process
                           : JpegProcess::Extended;
    }
    if (call.exifSeen) {
        ReadJpegExif(call.jpeg.subspan(call.exifOffset, call.exifLength), read);
    }
    return read;
}

// Sets up the decompressor over the bytes; the caller has set the jump.
void startReading(DecodeCall* call) {
    jpeg_decompress_struct* info = &call->info;
    info->err = jpeg_std_error(&call->errors.manager);
    call->errors.manager.error_exit = errorExit;
    call->errors.manager.emit_message = emitMessage;
    call->errors.manager.output_message = outputMessage;
    jpeg_create_decompress(info);
    info->client_data = call;
    jpeg_set_marker_processor(info, JPEG_APP0 + 1, readApp1);
    jpeg_mem_src(info, call->jpeg.data(), static_cast<unsigned long>(call->jpeg.size()));
}

// After jpeg_read_header: the output's form, its size and the header's facts.
bool describeHeader(DecodeCall* call) {
    jpeg_decompress_struct* info = &call->info;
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
    call->header.info = infoOf(*call);
    call->header.outputWidth = info->output_width;
    call->header.outputHeight = info->output_height;
    call->header.libraryBytes = libraryBytesOf(*info, cmyk);
    call->header.fewestFileBytes = fewestCodedBytes(*info);
    call->headerRead = true;
    return cmyk;
}

bool storedAs420(const jpeg_decompress_struct* info) {
    if (info->jpeg_color_space != JCS_YCbCr || info->num_components != 3) {
        return false;
    }
    const jpeg_component_info* c = info->comp_info;
    return c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 && c[1].h_samp_factor == 1 &&
           c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

// The picture's planes, one band (an iMCU row: 16 luma rows, 8 of each chroma) at a time;
// under decodeGuarded's jump, after jpeg_start_decompress.
void readPlanes(jpeg_decompress_struct* info, const JpegPlanes& planes) {
    JSAMPROW rows[3][16];
    JSAMPARRAY band[3] = {rows[0], rows[1], rows[2]};
    while (info->output_scanline < info->output_height) {
        const JDIMENSION y = info->output_scanline;
        for (int p = 0; p < 3; ++p) {
            const JDIMENSION count = p == 0 ? 16 : 8;
            const JDIMENSION first = p == 0 ? y : y / 2;
            for (JDIMENSION i = 0; i < count; ++i) {
                rows[p][i] = planes.plane[p] + static_cast<size_t>(first + i) * planes.stride[p];
            }
        }
        if (jpeg_read_raw_data(info, band, 16) == 0) {
            break; // cannot happen with a memory source; never loop on it
        }
    }
}

// Everything between setjmp and the last libjpeg call: no object with a destructor here.
void decodeGuarded(DecodeCall* call) {
    jpeg_decompress_struct* info = &call->info;
    switch (setjmp(call->errors.jump)) {
    case 0:
        break;
    case 2: // from the progress monitor
        call->status = call->aborted;
        jpeg_destroy_decompress(info);
        return;
    default: // a fatal error of the library
        call->status = JpegDecodeStatus::Failed;
        jpeg_destroy_decompress(info);
        return;
    }
    startReading(call);
    jpeg_read_header(info, TRUE);
    const bool cmyk = describeHeader(call);

    // A picture that cannot be what it claims fails before anything is set aside for it.
    if (call->jpeg.size() < call->header.fewestFileBytes) {
        std::snprintf(call->errors.error, sizeof call->errors.error, "%s",
                      TooSmallForItsBlocksMessage(call->jpeg.size(), call->header).c_str());
        call->status = JpegDecodeStatus::Failed;
        jpeg_destroy_decompress(info);
        return;
    }
    const int mostScans = call->limits->mostScans;
    const size_t scans = CountJpegScans(call->jpeg, static_cast<size_t>(mostScans) + 1);
    if (scans > static_cast<size_t>(mostScans)) {
        std::snprintf(call->errors.error, sizeof call->errors.error, "%s",
                      TooManyScansMessage(mostScans + 1, mostScans).c_str());
        call->status = JpegDecodeStatus::Failed;
        jpeg_destroy_decompress(info);
        return;
    }

    // The destination before the library sets aside its own buffers, so a picture that
    // cannot be held is refused before anything large is allocated.
    JpegPlanes planes;
    if (call->planesFor != nullptr && !cmyk && call->eighths == 8 && storedAs420(info)) {
        planes = (*call->planesFor)(call->header);
        if (!planes.rowsInstead && planes.plane[0] == nullptr) {
            call->status = JpegDecodeStatus::Refused;
            jpeg_destroy_decompress(info);
            return;
        }
    }
    const bool raw = planes.plane[0] != nullptr && !planes.rowsInstead;
    if (raw) {
        info->out_color_space = JCS_YCbCr;
        info->raw_data_out = TRUE;
    } else {
        call->rows = (*call->rowsFor)(call->header);
        if (call->rows.topRow == nullptr) {
            call->status = JpegDecodeStatus::Refused;
            jpeg_destroy_decompress(info);
            return;
        }
    }
    info->do_fancy_upsampling = call->chroma == JpegChroma::Smooth ? TRUE : FALSE;
    info->mem->max_memory_to_use = static_cast<long>(call->header.libraryBytes);
    call->progress.call = call;
    call->progress.manager.progress_monitor = progressMonitor;
    info->progress = &call->progress.manager;
    if (call->limits->timeLimit.count() > 0) {
        call->timed = true;
        call->deadline = Clock::now() + call->limits->timeLimit;
    }
    jpeg_start_decompress(info);
    if (raw) {
        readPlanes(info, planes);
        jpeg_finish_decompress(info);
        jpeg_destroy_decompress(info);
        call->status = JpegDecodeStatus::Decoded;
        return;
    }
    JSAMPARRAY scratch = nullptr;
    if (cmyk) {
        scratch = (*info->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                             info->output_width * 4, 1);
    }
    JSAMPROW targets[4];
    const JDIMENSION strip = call->strip != nullptr ? call->strip->rows : 0;
    while (info->output_scanline < info->output_height) {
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

// The header alone, for ReadJpegHeader.
void readHeaderGuarded(DecodeCall* call) {
    jpeg_decompress_struct* info = &call->info;
    if (setjmp(call->errors.jump) != 0) {
        call->status = JpegDecodeStatus::Failed;
        jpeg_destroy_decompress(info);
        return;
    }
    startReading(call);
    jpeg_read_header(info, TRUE);
    describeHeader(call);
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

JpegDecodeOutcome DecodeJpegToBgr(std::span<const uint8_t> jpeg, const JpegRowsForHeader& rowsFor,
                                  const JpegDecodeSetup& setup, std::stop_token stop) {
    DecodeCall call;
    call.jpeg = jpeg;
    call.eighths = setup.eighths < 1 ? 1 : (setup.eighths > 8 ? 8 : setup.eighths);
    call.strip = setup.strip;
    call.chroma = setup.chroma;
    call.rowsFor = &rowsFor;
    call.planesFor = setup.planes;
    call.read = setup.read ? &setup.read : nullptr;
    call.limits = &setup.limits;
    call.stop = &stop;
    decodeGuarded(&call);

    JpegDecodeOutcome outcome;
    outcome.status = call.status;
    outcome.headerRead = call.headerRead;
    if (call.headerRead) {
        outcome.info = call.header.info;
        outcome.width = call.header.outputWidth;
        outcome.height = call.header.outputHeight;
    }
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

JpegDecodeOutcome DecodeJpegToBgr(std::span<const uint8_t> jpeg, const JpegRowsFor& rowsFor,
                                  std::stop_token stop) {
    return DecodeJpegToBgr(jpeg, 8, rowsFor, nullptr, std::move(stop));
}

JpegDecodeOutcome DecodeJpegToBgr(std::span<const uint8_t> jpeg, unsigned eighths,
                                  const JpegRowsFor& rowsFor, const JpegStrip* strip,
                                  std::stop_token stop, JpegChroma chroma) {
    const JpegRowsForHeader forHeader = [&rowsFor](const JpegHeader& header) {
        return rowsFor(header.outputWidth, header.outputHeight);
    };
    JpegDecodeSetup setup;
    setup.eighths = eighths;
    setup.strip = strip;
    setup.chroma = chroma;
    return DecodeJpegToBgr(jpeg, forHeader, setup, std::move(stop));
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

JpegHeaderReading ReadJpegHeader(std::span<const uint8_t> start, unsigned eighths) {
    DecodeCall call;
    call.jpeg = start;
    call.eighths = eighths < 1 ? 1 : (eighths > 8 ? 8 : eighths);
    readHeaderGuarded(&call);
    JpegHeaderReading reading;
    reading.ok = call.status == JpegDecodeStatus::Decoded && call.headerRead;
    reading.endedEarly = call.errors.endedEarly;
    reading.header = call.header;
    if (!reading.ok) {
        reading.messages = std::string(call.errors.error) + "\n";
    }
    return reading;
}

JpegHeaderReading ReadJpegHeaderFromFile(const std::string& path, unsigned eighths) {
    // As ReadJpegInfoFromFile: most headers lie in the first few KiB.
    static constexpr uint64_t Steps[] = {64 * 1024, 1024 * 1024, 16 * 1024 * 1024};
    JpegHeaderReading reading;
    for (uint64_t step : Steps) {
        uint64_t fileLength = 0;
        const FileBytes start = ReadFileStart(path, step, fileLength);
        if (!start.ok) {
            reading = JpegHeaderReading{};
            reading.messages = std::string("can't open ") + path + ": " +
                               std::strerror(start.error) + "\n";
            return reading;
        }
        reading = ReadJpegHeader(std::span<const uint8_t>(start.bytes), eighths);
        reading.header.info.storedSize = fileLength;
        if (reading.ok || !reading.endedEarly || start.bytes.size() >= fileLength) {
            return reading;
        }
    }
    return reading;
}

std::string TooSmallForItsBlocksMessage(uint64_t fileBytes, const JpegHeader& header) {
    return "A file of " + std::to_string(fileBytes) + " bytes cannot hold the " +
           std::to_string(header.info.width) + "x" + std::to_string(header.info.height) +
           " picture its header claims (at least " + std::to_string(header.fewestFileBytes) +
           " bytes of Huffman-coded data)";
}

std::string TooManyScansMessage(int scan, int mostScans) {
    return "Scan number " + std::to_string(scan) + " exceeds maximum scans (" +
           std::to_string(mostScans) + ")";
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
