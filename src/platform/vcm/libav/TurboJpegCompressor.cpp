#include "platform/vcm/libav/TurboJpegCompressor.h"

#include "platform/BitmapLayout.h"
#include "platform/vcm/Vcm.h"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <jpeglib.h>
// The forward DCT's and the entropy coder's entry points, where the coefficients are
// quantised and the Huffman statistics counted.
#include <jerror.h>
#include <jpegint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr char16_t kDriver[] = u"libjpeg-turbo";

CompressorError Error(CompressorFailure failure, const char* call) {
    return CompressorError{failure, call};
}

// The MPEG-1 default intra matrix in natural order: libavcodec's mjpeg quantises every
// component with it, scaled by the quantiser.
constexpr unsigned int kMpegIntraMatrix[DCTSIZE2] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37,
    19, 22, 26, 27, 29, 34, 34, 38, 22, 22, 26, 27, 29, 34, 37, 40,
    22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};

// The one table libavcodec's mjpeg writes at this quality (for all three components): the
// matrix times the quantiser over 8, at most 255, and the DC step fixed at 8.
void MotionJpegQuantTable(const LibavEntry& entry, DWORD quality,
                          unsigned int (&table)[DCTSIZE2]) {
    // The default must be resolved here, as QScaleForQuality does not know the entry.
    const DWORD chosen = quality == ICQUALITY_DEFAULT ? entry.defaultQuality : quality;
    const unsigned int qscale = static_cast<unsigned int>(QScaleForQuality(chosen));
    table[0] = 8;
    // At quantiser 3 the last step is 83 * 3 / 8 = 31; at 31 it would be 321 and is held to 255.
    // The smallest factor here is 16, so even quantiser 1 gives 2, never a zero step.
    for (int i = 1; i < DCTSIZE2; ++i)
        table[i] = std::min(255u, kMpegIntraMatrix[i] * qscale / 8);
}

// libavcodec's mjpeg rounds each AC coefficient's magnitude down once it is less than
// 5/8 past a step (its quantiser bias of 3/8), libjpeg to the nearest step: about 2 % of
// the frame, at 0.2 to 0.5 dB of luminance on camera pictures. The coefficients are
// rounded as libavcodec's are, from libjpeg's DCT quantised by steps of one: the level of
// |c| is floor(|c| / q + 3/8). In single precision with a margin below the smallest gap
// between a quotient and the next whole number (1/8q, q at most 255; |c| below 2^11 for
// 8-bit samples), so exact, and a loop the compiler vectorises.
struct AcQuantiser {
    std::array<float, DCTSIZE2> inverse{};
    std::array<float, DCTSIZE2> bias{};

    explicit AcQuantiser(const unsigned int (&table)[DCTSIZE2]) {
        constexpr float margin = 1.0f / 4096;
        for (size_t i = 0; i < DCTSIZE2; ++i) {
            inverse[i] = 1.0f / static_cast<float>(table[i]);
            // DC to the nearest step, as libavcodec does.
            bias[i] = (i == 0 ? 0.5f : 0.375f) + margin;
        }
    }
};

// `count` blocks in a row. Without branches, so that it vectorises (the sign as a mask of
// all ones or none), and in AVX2 where the processor has it: it was a tenth of the
// compression. The same numbers either way (no fused multiply-add).
__attribute__((target_clones("avx2", "default"))) void
QuantiseBlocks(JCOEF* coefficients, size_t count, const AcQuantiser& steps) {
    for (size_t b = 0; b < count; ++b) {
        JCOEF* block = coefficients + b * DCTSIZE2;
        for (size_t i = 0; i < DCTSIZE2; ++i) {
            const int c = block[i];
            const int sign = c >> 31;
            const int magnitude = (c ^ sign) - sign;
            const auto level =
                static_cast<int>(static_cast<float>(magnitude) * steps.inverse[i] + steps.bias[i]);
            block[i] = static_cast<JCOEF>((level ^ sign) - sign);
        }
    }
}

// libjpeg's code-length-limited Huffman table from symbol counts (Annex K.2). Exported by
// the library, which declares it only in a header it does not install.
extern "C" void jpeg_gen_optimal_table(j_compress_ptr info, JHUFF_TBL* table, long freq[]);

// Bit k set when the block's coefficient k in natural order is not zero.
uint64_t NonZeroCoefficients(const JCOEF* block) {
    uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i + 8));
        const __m128i zeros =
            _mm_packs_epi16(_mm_cmpeq_epi16(low, zero), _mm_cmpeq_epi16(high, zero));
        const auto bits = static_cast<unsigned>(_mm_movemask_epi8(zeros));
        mask |= static_cast<uint64_t>(~bits & 0xFFFFu) << (16 * i);
    }
#else
    for (int i = 0; i < DCTSIZE2; ++i)
        mask |= static_cast<uint64_t>(block[i] != 0) << i;
#endif
    return mask;
}

// The same bits in zigzag order, the order the entropy coder walks: one table per byte of
// the natural-order mask (16 KB), so the order costs eight look-ups instead of a branch per
// coefficient.
class ZigzagBits {
public:
    ZigzagBits() {
        for (int natural = 0; natural < DCTSIZE2; ++natural) {
            int zigzag = 0;
            while (jpeg_natural_order[zigzag] != natural)
                ++zigzag;
            for (unsigned value = 0; value < 256; ++value)
                if (value & (1u << (natural % 8)))
                    table_[natural / 8][value] |= uint64_t{1} << zigzag;
        }
    }
    uint64_t operator()(uint64_t natural) const {
        uint64_t zigzag = 0;
        for (int byte = 0; byte < 8; ++byte)
            zigzag |= table_[byte][(natural >> (8 * byte)) & 0xFF];
        return zigzag;
    }

private:
    std::array<std::array<uint64_t, 256>, 8> table_{};
};

const ZigzagBits& ZigzagOrder() {
    static const ZigzagBits order;
    return order;
}

// The widest AC coefficient of 8-bit samples in bits (a DC difference may take one more).
constexpr int kMaxCoefficientBits = 10;

int BitWidth(int value) {
    return std::bit_width(static_cast<unsigned>(value < 0 ? -value : value));
}

// The symbols a frame's blocks will be coded with, counted as libjpeg's statistics pass
// counts them (the same counts, so the same tables and the same bytes), but from a mask of
// the coefficients that are not zero: libjpeg's pass tests every coefficient with a branch
// the noise of a real picture keeps mispredicting, a fifth of a small frame's compression.
struct HuffmanCounts {
    long dc[NUM_HUFF_TBLS][257]{};
    long ac[NUM_HUFF_TBLS][257]{};
    int lastDc[MAX_COMPS_IN_SCAN]{};
    unsigned int restartsToGo = 0;

    void startFrame() { *this = HuffmanCounts{}; }

    // False for a coefficient too large for baseline coding (libjpeg's JERR_BAD_DCT_COEF).
    bool count(const JCOEF* block, int& lastDcOfComponent, long* dcCounts, long* acCounts) const {
        const int dcBits = BitWidth(block[0] - lastDcOfComponent);
        lastDcOfComponent = block[0];
        if (dcBits > kMaxCoefficientBits + 1)
            return false;
        ++dcCounts[dcBits];
        uint64_t coded = ZigzagOrder()(NonZeroCoefficients(block)) & ~uint64_t{1};
        int last = 0;
        while (coded != 0) {
            const int k = std::countr_zero(coded);
            coded &= coded - 1;
            int run = k - last - 1;
            for (; run > 15; run -= 16)
                ++acCounts[0xF0];
            const int bits = BitWidth(block[jpeg_natural_order[k]]);
            if (bits > kMaxCoefficientBits)
                return false;
            ++acCounts[(run << 4) + bits];
            last = k;
        }
        if (last != DCTSIZE2 - 1)
            ++acCounts[0]; // end of block
        return true;
    }
};

} // namespace

// A coefficient array of the frame, handed to libjpeg by the hooks below (its memory
// manager's type is opaque; this is our own behind the same name).
struct jvirt_barray_control {
    JDIMENSION blocksPerRow = 0;
    JDIMENSION rows = 0;
    size_t firstRow = 0; // in the store's row pointers
};

namespace {

// Where the frame's coefficients wait between the pass that fits the Huffman tables and
// the one that writes the frame: libjpeg would allocate and free them for every frame (at
// 24 MP, 72 MB of fresh pages each time); these are made once and reused.
class CoefficientStore {
public:
    void startFrame() { arrays_.clear(); }

    jvirt_barray_control* request(JDIMENSION blocksPerRow, JDIMENSION rows) {
        arrays_.push_back(std::make_unique<jvirt_barray_control>());
        arrays_.back()->blocksPerRow = blocksPerRow;
        arrays_.back()->rows = rows;
        return arrays_.back().get();
    }
    void realize() {
        size_t blocks = 0;
        size_t rows = 0;
        for (const auto& array : arrays_) {
            blocks += size_t{array->blocksPerRow} * array->rows;
            rows += array->rows;
        }
        if (capacity_ < blocks) {
            storage_.reset(); // the old before the new: never both
            storage_.reset(new JBLOCK[blocks]);
            capacity_ = blocks;
        }
        rowPointers_.resize(rows);
        size_t block = 0;
        size_t row = 0;
        for (const auto& array : arrays_) {
            array->firstRow = row;
            for (JDIMENSION i = 0; i < array->rows; ++i, ++row, block += array->blocksPerRow)
                rowPointers_[row] = &storage_[block];
        }
    }
    JBLOCKARRAY access(const jvirt_barray_control* array, JDIMENSION startRow) {
        return rowPointers_.data() + array->firstRow + startRow;
    }

private:
    std::vector<std::unique_ptr<jvirt_barray_control>> arrays_;
    std::unique_ptr<JBLOCK[]> storage_;
    size_t capacity_ = 0;
    std::vector<JBLOCKROW> rowPointers_;
};

} // namespace

struct TurboJpegCompressor::Jpeg {
    jpeg_compress_struct compress{};
    jpeg_error_mgr errors{};
    std::jmp_buf failed{};
    bool created = false;
    unsigned int table[DCTSIZE2]{}; // the quantisation table the frames carry
    std::optional<AcQuantiser> quantiser;
    decltype(jpeg_forward_dct::forward_DCT) libraryDct = nullptr;
    CoefficientStore coefficients;
    decltype(jpeg_memory_mgr::realize_virt_arrays) libraryRealize = nullptr;
    HuffmanCounts counts;

    static Jpeg* Of(j_common_ptr info) { return static_cast<Jpeg*>(info->client_data); }
    // The memory manager's hooks for coefficient arrays. A frame fitting its Huffman
    // tables asks for one per component; libjpeg's other arrays stay its own.
    static jvirt_barray_ptr RequestArray(j_common_ptr info, int, boolean, JDIMENSION blocksPerRow,
                                         JDIMENSION rows, JDIMENSION) {
        return Of(info)->coefficients.request(blocksPerRow, rows);
    }
    static void RealizeArrays(j_common_ptr info) {
        Of(info)->libraryRealize(info);
        Of(info)->coefficients.realize();
    }
    static JBLOCKARRAY AccessArray(j_common_ptr info, jvirt_barray_ptr array, JDIMENSION startRow,
                                   JDIMENSION, boolean) {
        return Of(info)->coefficients.access(array, startRow);
    }

    // libjpeg's DCT with steps of one, then libavcodec's rounding with the real steps.
    static void ForwardDct(j_compress_ptr info, jpeg_component_info* component,
                           JSAMPARRAY samples, JBLOCKROW blocks, JDIMENSION startRow,
                           JDIMENSION startColumn, JDIMENSION count) {
        Jpeg* self = static_cast<Jpeg*>(info->client_data);
        self->libraryDct(info, component, samples, blocks, startRow, startColumn, count);
        // The blocks of a row lie one after another.
        QuantiseBlocks(blocks[0], count, *self->quantiser);
    }

    // The entropy coder's statistics pass (the frame's first), counted by HuffmanCounts.
    // libjpeg sets its own entry points again for the pass that writes the frame.
    static boolean GatherMcu(j_compress_ptr info, JBLOCKROW* mcu) {
        HuffmanCounts& counts = static_cast<Jpeg*>(info->client_data)->counts;
        if (info->restart_interval != 0) {
            if (counts.restartsToGo == 0) {
                std::fill(std::begin(counts.lastDc), std::end(counts.lastDc), 0);
                counts.restartsToGo = info->restart_interval;
            }
            --counts.restartsToGo;
        }
        for (int block = 0; block < info->blocks_in_MCU; ++block) {
            const int inScan = info->MCU_membership[block];
            const jpeg_component_info* component = info->cur_comp_info[inScan];
            if (!counts.count(mcu[block][0], counts.lastDc[inScan], counts.dc[component->dc_tbl_no],
                              counts.ac[component->ac_tbl_no])) {
                info->err->msg_code = JERR_BAD_DCT_COEF;
                info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
            }
        }
        return TRUE;
    }
    // Each table made once from its counts, as libjpeg's own end of the pass does
    // (making one changes its counts).
    static void FinishGather(j_compress_ptr info) {
        HuffmanCounts& counts = static_cast<Jpeg*>(info->client_data)->counts;
        bool madeDc[NUM_HUFF_TBLS]{};
        bool madeAc[NUM_HUFF_TBLS]{};
        const auto make = [info](int number, bool* made, JHUFF_TBL** tables, long (*frequencies)[257]) {
            if (made[number])
                return;
            if (tables[number] == nullptr)
                tables[number] = jpeg_alloc_huff_table(reinterpret_cast<j_common_ptr>(info));
            jpeg_gen_optimal_table(info, tables[number], frequencies[number]);
            made[number] = true;
        };
        for (int inScan = 0; inScan < info->comps_in_scan; ++inScan) {
            const jpeg_component_info* component = info->cur_comp_info[inScan];
            make(component->dc_tbl_no, madeDc, info->dc_huff_tbl_ptrs, counts.dc);
            make(component->ac_tbl_no, madeAc, info->ac_huff_tbl_ptrs, counts.ac);
        }
    }

    ~Jpeg() {
        if (created)
            jpeg_destroy_compress(&compress);
    }
    // The library's errors end the call that met them, not the program.
    static void OnError(j_common_ptr info) {
        // Needs a setjmp whose function has not returned yet, so each method that calls the
        // library sets its own.
        std::longjmp(static_cast<Jpeg*>(info->client_data)->failed, 1);
    }
    // Replaces the default handler, which prints warnings to stderr.
    static void Quiet(j_common_ptr, int) {}
};

TurboJpegCompressor::TurboJpegCompressor(const LibavEntry& entry) : entry_(entry) {}

TurboJpegCompressor::~TurboJpegCompressor() {
    close();
}

ICINFO TurboJpegCompressor::describe() const {
    ICINFO info = LibavInfo(entry_);
    std::fill(std::begin(info.szDriver), std::end(info.szDriver), u'\0');
    // The range of kDriver includes its closing zero.
    std::copy(std::begin(kDriver), std::end(kDriver), info.szDriver);
    return info;
}

CompressorStatus TurboJpegCompressor::accepts(const BITMAPINFOHEADER& input) const {
    const LONG height = input.biHeight == INT32_MIN ? 0 : std::abs(input.biHeight);
    const bool bgr = input.biCompression == BI_RGB && input.biBitCount == 24;
    const bool planes = input.biCompression == JpegPlanesCode &&
                        input.biBitCount == JpegPlanesBitCount && input.biHeight > 0;
    if (!(bgr || planes) || input.biPlanes != 1 || !FitsEntryLimits(entry_, input.biWidth, height))
        return Error(CompressorFailure::BadFormat, "accepts");
    return Done{};
}

CompressorResult<StreamFormat> TurboJpegCompressor::open(const BITMAPINFOHEADER& input,
                                                         const CompressorSettings& settings) {
    close();
    if (CompressorStatus ok = accepts(input); !ok)
        return ok.error();
    width_ = input.biWidth;
    height_ = std::abs(input.biHeight);
    bottomUp_ = input.biHeight > 0;
    planes_ = input.biCompression == JpegPlanesCode;
    unsigned int table[DCTSIZE2];
    MotionJpegQuantTable(entry_, settings.quality, table);
    jpeg_ = std::make_unique<Jpeg>();
    jpeg_compress_struct& c = jpeg_->compress;
    c.err = jpeg_std_error(&jpeg_->errors);
    jpeg_->errors.error_exit = &Jpeg::OnError;
    jpeg_->errors.emit_message = &Jpeg::Quiet;
    c.client_data = jpeg_.get();
    if (setjmp(jpeg_->failed) != 0) {
        close();
        return Error(CompressorFailure::Internal, "jpeg_create_compress");
    }
    jpeg_create_compress(&c);
    jpeg_->created = true;
    jpeg_->libraryRealize = c.mem->realize_virt_arrays;
    c.mem->request_virt_barray = &Jpeg::RequestArray;
    c.mem->realize_virt_arrays = &Jpeg::RealizeArrays;
    c.mem->access_virt_barray = &Jpeg::AccessArray;
    c.image_width = static_cast<JDIMENSION>(width_);
    c.image_height = static_cast<JDIMENSION>(height_);
    c.input_components = 3;
    // Planes go in as they are (raw data): no colour conversion, no subsampling.
    c.in_color_space = planes_ ? JCS_YCbCr : JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    c.raw_data_in = planes_ ? TRUE : FALSE;
    // The DCT quantises by steps of one (ForwardDct rounds with the real steps); the
    // frames carry exactly the table libavcodec's mjpeg uses at this quality, for every
    // component.
    std::copy(std::begin(table), std::end(table), std::begin(jpeg_->table));
    jpeg_->quantiser.emplace(table);
    const unsigned int ones[DCTSIZE2] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    jpeg_add_quant_table(&c, 0, ones, 100, TRUE);
    for (int component = 0; component < 3; ++component)
        c.comp_info[component].quant_tbl_no = 0;
    c.dct_method = JDCT_ISLOW;
    // Tables fitted to each frame, as libavcodec's mjpeg writes them: a fifth smaller than
    // the standard ones, for a pass over the frame's coefficients.
    c.optimize_coding = TRUE;
    // 4:2:0, as libavcodec's mjpeg.
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 2;

    // Room for a picture at half a byte a pixel, several times what Motion JPEG takes at
    // the usual qualities; a larger one grows the buffer once.
    buffer_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) / 2 + (1u << 16));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width_;
    header.biHeight = height_;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = entry_.fourcc;
    header.biSizeImage = static_cast<DWORD>(
        std::min<size_t>(LargestFrameBytes(width_, height_), static_cast<size_t>(UINT32_MAX)));
    StreamFormat format;
    format.bytes.resize(sizeof header);
    std::memcpy(format.bytes.data(), &header, sizeof header);
    return format;
}

CompressorResult<EncodedFrame> TurboJpegCompressor::encode(const BYTE* pixels, size_t size,
                                                           bool) {
    if (!jpeg_)
        return Error(CompressorFailure::NotOpen, "encode");
    const size_t stride = (static_cast<size_t>(width_) * 3 + 3) & ~size_t{3};
    const JpegPlanesLayout layout = JpegPlanesLayoutFor(width_, height_);
    const size_t needed = planes_ ? static_cast<size_t>(layout.bytes)
                                  : stride * static_cast<size_t>(height_);
    if (!pixels || size < needed)
        return Error(CompressorFailure::BadSize, "encode");
    jpeg_compress_struct& c = jpeg_->compress;
    unsigned char* out = buffer_.data();
    unsigned long written = buffer_.size();
    if (setjmp(jpeg_->failed) != 0) {
        jpeg_abort_compress(&c);
        return Error(CompressorFailure::Failed, "jpeg_write_scanlines");
    }
    jpeg_mem_dest(&c, &out, &written);
    // The DCT's divisors are made from the steps of one as the compression starts; the
    // table is written with the frame header, after the last row.
    std::fill(std::begin(c.quant_tbl_ptrs[0]->quantval), std::end(c.quant_tbl_ptrs[0]->quantval),
              UINT16{1});
    jpeg_->coefficients.startFrame();
    jpeg_->counts.startFrame();
    jpeg_start_compress(&c, TRUE);
    c.entropy->encode_mcu = &Jpeg::GatherMcu;
    c.entropy->finish_pass = &Jpeg::FinishGather;
    for (int i = 0; i < DCTSIZE2; ++i)
        c.quant_tbl_ptrs[0]->quantval[i] = static_cast<UINT16>(jpeg_->table[i]);
    jpeg_->libraryDct = c.fdct->forward_DCT;
    c.fdct->forward_DCT = &Jpeg::ForwardDct;
    // Planes: one band of 16 luma rows and 8 of each chroma at a time (the layout holds
    // whole bands).
    JSAMPROW bands[3][16];
    JSAMPARRAY band[3] = {bands[0], bands[1], bands[2]};
    while (planes_ && c.next_scanline < c.image_height) {
        const JDIMENSION row = c.next_scanline;
        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? 16 : 8;
            const size_t first = plane == 0 ? row : row / 2;
            for (int i = 0; i < rows; ++i)
                bands[plane][i] = const_cast<JSAMPROW>(
                    pixels + layout.offset(plane) + (first + static_cast<size_t>(i)) * layout.stride(plane));
        }
        jpeg_write_raw_data(&c, band, 16);
    }
    while (!planes_ && c.next_scanline < c.image_height) {
        const JDIMENSION row = c.next_scanline;
        const size_t stored = bottomUp_ ? static_cast<size_t>(height_) - 1 - row : row;
        JSAMPROW line = const_cast<JSAMPROW>(pixels + stride * stored);
        jpeg_write_scanlines(&c, &line, 1);
    }
    jpeg_finish_compress(&c);
    // A picture larger than the buffer went to memory of the library's own.
    if (out != buffer_.data()) {
        buffer_.assign(out, out + written);
        std::free(out);
        out = buffer_.data();
    }
    return EncodedFrame{std::span<const BYTE>(out, written), true};
}

// Harmless when nothing is open; buffer_ keeps its memory.
void TurboJpegCompressor::close() {
    jpeg_.reset();
}

// Same as the base class's description except for the handler code and the two names.
ICINFO CopiedJpegCompressor::describe() const {
    ICINFO info = TurboJpegCompressor::describe();
    info.fccHandler = kCopiedJpegCode;
    const std::u16string name = u"MJPEG copy";
    const std::u16string description = u"Motion JPEG (pictures as they are)";
    std::fill(std::begin(info.szName), std::end(info.szName), u'\0');
    std::fill(std::begin(info.szDescription), std::end(info.szDescription), u'\0');
    // copy() adds no closing zero; the fill above and the last place left out supply it.
    name.copy(info.szName, std::size(info.szName) - 1);
    description.copy(info.szDescription, std::size(info.szDescription) - 1);
    return info;
}
