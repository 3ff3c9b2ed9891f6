// One picture to one frame. The decoders differ only in how they get the pixels as
// stored; reading the file's facts, refusing grayscale when asked, the warning policy,
// turning the frame upright and the reasons are the same for both.
#include "pipeline/DecodePicture.h"

#include "pipeline/CopiedFrames.h"
#include "pipeline/DecodeBudget.h"
#include "pipeline/DecodeSteps.h"
#include "pipeline/FrameOrientation.h"
#include "pipeline/JpegPlanes.h"
#include "platform/files/ExecutablePath.h"
#include "platform/BitmapLayout.h"
#include "platform/files/FileBytes.h"
#include "platform/jpeg/JpegDecoder.h"
#include "platform/sysinfo/ReadBytes.h"
#include "platform/scale/RowScaler.h"
#include "resources/FormatText.h"
#include "resources/Messages.h"
#include "resources/StringTable.h"
#include "settings/SettingsTable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>

namespace {

// Atomic because pictures may decode on several threads while the hook is set; the release store
// pairs with the acquire load in DecodePicture.
std::atomic<DecodeTestHook> decodeTestHook{nullptr};

constexpr unsigned ColourOnlyString = 29;
// Rows the decoder hands the scaler at a time: enough to keep the library's calls few, small
// beside any frame.
constexpr uint32_t ScaledStripRows = 16;
// The scaler's filters and its own rows, beside the strip.
constexpr uint64_t ScalerRoom = 4u << 20;
// Far more than any picture a frame can hold compresses to.
constexpr uint64_t LargestJpegFile = uint64_t{1} << 30;

// "JPG conversion failure in file FOLDER/NAME. Or the disk may be full."
std::string conversionFailure(const std::string& picturePath) {
    // The folder keeps its slash: "a/b.jpg" gives "a/" and "b.jpg", and a bare "b.jpg" gives an
    // empty folder.
    const size_t slash = picturePath.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : picturePath.substr(0, slash + 1);
    const std::string name =
        slash == std::string::npos ? picturePath : picturePath.substr(slash + 1);
    return messages::ConversionFailure(folder, name);
}

// Why a picture could not be scaled, for the run log: the scaler module is missing or
// broken (the loader's words), or the library refused the sizes.
std::string ScaleFailureLine() {
    const std::string why = ScalerUnavailable();
    return why.empty() ? std::string("The picture could not be scaled.\n")
                       : "The picture could not be scaled: " + why + "\n";
}

// Whether libjpeg reads the header as our walk did and the file can hold the blocks it
// claims: a picture only parsed must be one the decoder would not fail at once.
bool HoldsWhatItsHeaderClaims(const std::vector<uint8_t>& bytes, const JpegInfo& walked) {
    const JpegHeaderReading reading = ReadJpegHeader(std::span<const uint8_t>(bytes));
    return reading.ok && reading.header.info.width == walked.width &&
           reading.header.info.height == walked.height && bytes.size() >= reading.header.fewestFileBytes;
}

} // namespace

Admission AdmitPicture(const JpegInfo& info, const DecodeNeed& need, const DecodeOptions& options,
                       const ReserveBytes& reserve) {
    Admission admission;
    if (info.components == 1 && !options.expandGrayscale) {
        admission.result = DecodeResult::Failed;
        admission.failure = DecodeFailure::Grayscale;
        return admission;
    }
    const uint64_t bytes = DecodeNeedBytes(need);
    if (options.memoryLimitBytes > 0 && bytes > options.memoryLimitBytes) {
        admission.result = DecodeResult::Failed;
        admission.failure = DecodeFailure::TooLarge;
        admission.output = MoreThanTheLimitText(bytes, options.memoryLimitBytes) + "\n";
        return admission;
    }
    if (reserve && !reserve(bytes)) {
        admission.result = DecodeResult::Stopped;
    }
    return admission;
}

std::string TimeLimitLine(int seconds) {
    return FormatText("The decoder was ended after %d seconds.\n", seconds);
}

std::string TimeLimitReason(int seconds, const std::string& picturePath) {
    return FormatText("The decoder took longer than %d seconds on %s and was ended.", seconds,
                      picturePath.c_str());
}

StoredDecode DecodeStoredBuiltin(std::span<const uint8_t> jpeg, const DecodeOptions& options,
                                 std::stop_token stop, FrameBitmap recycled,
                                 const StoredScale& scale, const ReserveBytes& reserve) {
    StoredDecode stored;
    stored.frame = std::move(recycled);
    FrameBitmap& frame = stored.frame;
    Admission admission;
    // Scaled: the library's rows go through a strip into the scaler, which writes the frame;
    // the picture is never held at the size it decodes to.
    std::vector<uint8_t> strip;
    JpegStrip stripRows;
    std::optional<RowScaler> scaler;
    const JpegRowsForHeader rowsFor = [&](const JpegHeader& header) -> JpegRows {
        const uint32_t width = header.outputWidth;
        const uint32_t height = header.outputHeight;
        const bool scaling = scale.scaledTo.width > 0 &&
                             (static_cast<int32_t>(width) != scale.scaledTo.width ||
                              static_cast<int32_t>(height) != scale.scaledTo.height);
        const FrameSize size = scaling ? scale.scaledTo
                                       : FrameSize{static_cast<int32_t>(width),
                                                   static_cast<int32_t>(height)};
        // What libjpeg's reading says it needs, admitted before anything large is allocated.
        DecodeNeed need;
        need.fileBytes = jpeg.size();
        need.decoderBytes = header.libraryBytes + (scaling ? ScalerRoom : 0);
        need.frameBytes = scale.fittedFrameBytes > 0
                              ? scale.fittedFrameBytes
                              : PictureFrameBytes(static_cast<uint32_t>(size.width),
                                                  static_cast<uint32_t>(size.height),
                                                  options.followOrientation &&
                                                      header.info.orientation >= 2);
        admission = AdmitPicture(header.info, need, options, reserve);
        if (admission.result != DecodeResult::Decoded) {
            return {};
        }
        // In its place in the video's frame, or a frame of its own.
        const bool place = scale.frame.width > 0 && size == scale.scaledTo;
        const FrameSize whole = place ? scale.frame : size;
        if (!frame.Reshape(whole.width, whole.height)) {
            admission.result = DecodeResult::Failed;
            admission.failure = DecodeFailure::TooLarge;
            admission.output = FormatText("A picture of %ux%u pixels is too large for a frame.\n",
                                          width, height);
            return {};
        }
        const int32_t left = place ? scale.left : 0;
        const int32_t top = place ? scale.top : 0;
        if (place) {
            ClearOutside(frame, left, top, size.width, size.height);
            stored.placed = true;
        }
        // Straight into the bitmap: the picture's top row is the last one stored.
        const PixelRows frameRows{frame.rowFromTop(static_cast<uint32_t>(top)) +
                                      static_cast<ptrdiff_t>(left) * 3,
                                  -static_cast<ptrdiff_t>(frame.stride())};
        if (!scaling) {
            stripRows = {};
            return {frameRows.topRow, frameRows.step};
        }
        scaler = RowScaler::Make({width, height},
                                 {static_cast<uint32_t>(size.width),
                                  static_cast<uint32_t>(size.height)},
                                 frameRows);
        const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width) * 3;
        try {
            strip.resize(static_cast<size_t>(rowBytes) * ScaledStripRows);
        } catch (const std::bad_alloc&) {
            scaler.reset();
        }
        if (!scaler) {
            admission.result = DecodeResult::Failed;
            admission.failure = DecodeFailure::Corrupt;
            admission.output = ScaleFailureLine();
            return {};
        }
        stripRows.rows = ScaledStripRows;
        stripRows.filled = [&strip, &scaler, rowBytes](uint32_t, uint32_t count) {
            return scaler->Feed(strip.data(), rowBytes, count);
        };
        return {strip.data(), rowBytes};
    };
    // Planes for the JPEG and H.264 encoders, straight from the decoder for a picture stored as
    // 4:2:0 that needs no turning (a turned one comes as rows, turned and converted after).
    const JpegPlanesForHeader planesFor = [&](const JpegHeader& header) -> JpegPlanes {
        JpegPlanes planes;
        // An odd side is padded by repeating the edge, which is done on rows.
        const bool odd = header.outputWidth % 2 != 0 || header.outputHeight % 2 != 0;
        if ((options.followOrientation && header.info.orientation >= 2) ||
            (options.padToEven && odd)) {
            planes.rowsInstead = true;
            return planes;
        }
        DecodeNeed need;
        need.fileBytes = jpeg.size();
        need.decoderBytes = header.libraryBytes;
        need.frameBytes = JpegPlanesLayoutFor(header.outputWidth, header.outputHeight).bytes;
        admission = AdmitPicture(header.info, need, options, reserve);
        if (admission.result != DecodeResult::Decoded) {
            return planes;
        }
        if (!frame.ReshapePlanes(static_cast<LONG>(header.outputWidth),
                                 static_cast<LONG>(header.outputHeight))) {
            admission.result = DecodeResult::Failed;
            admission.failure = DecodeFailure::TooLarge;
            admission.output = FormatText("A picture of %ux%u pixels is too large for a frame.\n",
                                          header.outputWidth, header.outputHeight);
            return planes;
        }
        for (int p = 0; p < 3; ++p) {
            planes.plane[p] = frame.plane(p);
            planes.stride[p] = frame.planeStride(p);
        }
        return planes;
    };
    JpegDecodeSetup setup;
    setup.planes = options.jpegPlanes && scale.eighths == 8 && scale.scaledTo.width == 0
                       ? &planesFor
                       : nullptr;
    setup.eighths = scale.eighths;
    setup.strip = &stripRows;
    setup.chroma = options.replicateChroma ? JpegChroma::Replicated : JpegChroma::Smooth;
    setup.limits.timeLimit = std::chrono::seconds(std::max(0, options.timeLimitSeconds));
    // The file's bytes are read once, front to back: what the decoder has passed goes
    // back to the system as it goes, unless they are kept for copying.
    if (!options.keepJpegBytes) {
        setup.read = [jpeg](size_t readUpTo) { GiveBackReadPages(jpeg, readUpTo); };
    }
    const JpegDecodeOutcome outcome = DecodeJpegToBgr(jpeg, rowsFor, setup, stop);
    stored.infoRead = outcome.headerRead;
    stored.info = outcome.info;
    if (outcome.status == JpegDecodeStatus::Decoded && scaler && !scaler->finished()) {
        stored.failure = DecodeFailure::Corrupt;
        stored.output = outcome.messages + ScaleFailureLine();
        return stored;
    }
    stored.output = outcome.messages;
    switch (outcome.status) {
    case JpegDecodeStatus::Stopped:
        stored.result = DecodeResult::Stopped;
        return stored;
    case JpegDecodeStatus::Refused:
        if (admission.result == DecodeResult::Decoded) {
            // Admitted, then the scaler refused a strip.
            stored.failure = DecodeFailure::Corrupt;
            stored.output += ScaleFailureLine();
            return stored;
        }
        stored.result = admission.result;
        stored.failure = admission.failure;
        stored.output += admission.output;
        return stored;
    case JpegDecodeStatus::TimedOut:
        stored.failure = DecodeFailure::TimedOut;
        stored.output += TimeLimitLine(options.timeLimitSeconds);
        return stored;
    case JpegDecodeStatus::Failed:
        stored.failure = DecodeFailure::Corrupt;
        return stored;
    case JpegDecodeStatus::Decoded:
        break;
    }
    if (outcome.warnings == 0) {
        stored.result = DecodeResult::Decoded;
    } else if (outcome.onlyExtraneous && options.keepWarnedPictures) {
        stored.result = DecodeResult::DecodedWithWarning;
    } else {
        stored.failure = DecodeFailure::Corrupt;
    }
    return stored;
}

DecodedPicture DecodePicture(const std::string& picturePath, const DecodeOptions& options,
                             std::stop_token stop) {
    return DecodePicture(picturePath, options, std::move(stop), FrameBitmap{});
}

DecodedPicture DecodePicture(const std::string& picturePath, const DecodeOptions& options,
                             std::stop_token stop, FrameBitmap recycled,
                             const ReserveBytes& reserve, std::vector<uint8_t> recycledBytes) {
    if (const DecodeTestHook hook = decodeTestHook.load(std::memory_order_acquire)) {
        hook(picturePath);
    }
    DecodedPicture picture;
    if (stop.stop_requested()) {
        picture.result = DecodeResult::Stopped;
        return picture;
    }
    const bool builtin = options.decoder == DecoderKind::Builtin;
    FileBytes file;
    if (builtin || options.keepJpegBytes) {
        file = ReadFileBytes(picturePath, LargestJpegFile, std::move(recycledBytes));
        if (!file.ok) {
            picture.failure = DecodeFailure::Unreadable;
            picture.output =
                FormatText("can't open %s: %s\n", picturePath.c_str(), std::strerror(file.error));
            picture.reason = conversionFailure(picturePath);
            return picture;
        }
        // Our own walk, for the pictures only parsed and for the fit; what the decoder
        // reads replaces it.
        picture.info = ReadJpegInfo(std::span<const uint8_t>(file.bytes));
        if (options.keepJpegBytes) {
            picture.structure = CheckJpegStructure(std::span<const uint8_t>(file.bytes));
        }
        // A picture that is not whole decodes, so it fails or warns for the very reason
        // it does when nothing is copied.
        if (options.parseCopyable && options.keepJpegBytes && picture.info.width > 0 &&
            picture.info.width == options.parseWidth &&
            picture.info.height == options.parseHeight &&
            WhyNotCopiedAsStored(picture.info, options.followOrientation).empty() &&
            picture.structure.whole && HoldsWhatItsHeaderClaims(file.bytes, picture.info)) {
            if (reserve && !reserve(file.bytes.size())) {
                picture.result = DecodeResult::Stopped;
                return picture;
            }
            picture.result = DecodeResult::Decoded;
            picture.parsedOnly = true;
            picture.jpegBytes = std::move(file.bytes);
            return picture;
        }
    }
    // For djpeg, the header as its libjpeg reads it, from the file's start.
    JpegHeaderReading header;
    if (!builtin) {
        header = ReadJpegHeaderFromFile(picturePath);
        picture.info = header.header.info;
    }
    // The decoder reads the header itself; a one-channel picture is refused before then too.
    if (picture.info.components == 1 && !options.expandGrayscale) {
        picture.failure = DecodeFailure::Grayscale;
        picture.reason = LoadString(ColourOnlyString);
        return picture;
    }

    // Fitted into a frame of the video's size: decoded scaled as stored, turned, then placed.
    const FitPlan plan = PlanFit(picture.info, options);
    const bool fitting = plan.fitting;
    const PictureFit& fit = plan.fit;
    const bool placed = plan.placed;
    // The recycled frame takes the decoder's rows when they are the frame; else the placing.
    const bool decodeIntoRecycled =
        !fitting || (!placed && !plan.turned) || (builtin && plan.placedWhileDecoding);
    StoredScale scale = plan.scale;
    if (fitting) {
        scale.fittedFrameBytes = FittedFrameBytes(plan, picture.info, options.videoSize);
    }
    StoredDecode stored =
        builtin ? DecodeStoredBuiltin(std::span<const uint8_t>(file.bytes), options, stop,
                                      decodeIntoRecycled ? std::move(recycled) : FrameBitmap{},
                                      scale, reserve)
                : DecodeStoredWithDjpeg(picturePath, header, options, stop, scale, reserve);
    if (stored.infoRead) {
        picture.info = stored.info;
    }
    picture.result = stored.result;
    picture.failure = stored.failure;
    picture.output = std::move(stored.output);
    picture.bitmapFile = std::move(stored.bitmapFile);
    if (picture.result == DecodeResult::Stopped) {
        return picture;
    }
    if (picture.failure == DecodeFailure::Grayscale) {
        picture.reason = LoadString(ColourOnlyString);
        return picture;
    }
    if (picture.result == DecodeResult::Failed) {
        if (!stored.reason.empty()) {
            picture.reason = stored.reason;
        } else if (picture.failure == DecodeFailure::TimedOut) {
            picture.reason = TimeLimitReason(options.timeLimitSeconds, picturePath);
        } else {
            picture.reason = conversionFailure(picturePath);
        }
        return picture;
    }

    if (stored.placed) {
        // The built-in decoder put the picture in its place in the video's frame.
        picture.bitmapFile = TemporaryFile();
        picture.frame = std::move(stored.frame);
        picture.fitted = true;
    } else if (fitting) {
        // djpeg's bitmap, or a picture whose header did not give its size, is resampled
        // whole; the built-in decoder's frame already is this size.
        const FrameSize decoded{stored.frame.width(), stored.frame.height()};
        if (decoded != scale.scaledTo) {
            stored.frame = ScaledFrame(stored.frame, scale.scaledTo);
            if (stored.frame.empty()) {
                picture.output += ScaleFailureLine();
            }
        }
        // The bitmap of KeepTempFiles is then the frame, not djpeg's picture.
        picture.bitmapFile.Remove();
        picture.bitmapFile = TemporaryFile();
    }
    if (stored.placed) {
        // in its place already
    } else if (options.followOrientation && picture.info.orientation >= 2 &&
               !stored.frame.empty()) {
        picture.frame = OrientFrame(stored.frame, picture.info.orientation);
    } else {
        picture.frame = std::move(stored.frame);
    }
    if (fitting && !stored.placed && !picture.frame.empty()) {
        picture.fitted = true;
        if (placed) {
            picture.frame = PlaceInFrame(picture.frame, fit, options.videoSize,
                                         decodeIntoRecycled ? FrameBitmap{} : std::move(recycled));
        }
    }
    if (options.padToEven && !picture.frame.empty() &&
        (picture.frame.width() % 2 != 0 || picture.frame.height() % 2 != 0)) {
        picture.frame = PaddedToEven(picture.frame);
        picture.padded = true;
        picture.bitmapFile.Remove();
        picture.bitmapFile = TemporaryFile();
    }
    // A run of planes: a picture that came as rows (turned, another subsampling, grayscale,
    // CMYK) is converted as libjpeg's encoder would convert it.
    if (options.jpegPlanes && !picture.frame.empty() && !picture.frame.planes()) {
        FrameBitmap planes;
        picture.frame = ConvertToJpegPlanes(picture.frame, planes) ? std::move(planes) : FrameBitmap{};
    }
    if (picture.frame.empty()) {
        picture.result = DecodeResult::Failed;
        picture.failure = DecodeFailure::TooLarge;
        picture.reason = conversionFailure(picturePath);
        return picture;
    }
    if (options.keepJpegBytes) {
        picture.jpegBytes = std::move(file.bytes);
    }
    return picture;
}

// Passing nullptr switches the hook off again.
void SetDecodeTestHook(DecodeTestHook hook) {
    decodeTestHook.store(hook, std::memory_order_release);
}

FitPlan PlanFit(const JpegInfo& info, const DecodeOptions& options) {
    FitPlan plan;
    const FrameSize upright = UprightSize(info, options.followOrientation);
    plan.fit = FitPicture(upright, options.videoSize, options.fitMode);
    plan.fitting = options.videoSize.width > 0 && !plan.fit.SameAs(upright, options.videoSize);
    if (!plan.fitting) {
        return plan;
    }
    plan.scale.scaledTo = StoredSizeOf(plan.fit.scaled, info, options.followOrientation);
    if (info.width > 0 && info.height > 0) {
        plan.scale.eighths = JpegScaleFor(info.width, info.height,
                                          static_cast<uint32_t>(plan.scale.scaledTo.width),
                                          static_cast<uint32_t>(plan.scale.scaledTo.height));
    }
    plan.placed = !plan.fit.SameAs(plan.fit.scaled, options.videoSize);
    plan.turned = options.followOrientation && info.orientation >= 2;
    plan.placedWhileDecoding = plan.placed && !plan.turned && plan.fit.left >= 0 &&
                               plan.fit.top >= 0 && options.decoder == DecoderKind::Builtin;
    if (plan.placedWhileDecoding) {
        plan.scale.frame = options.videoSize;
        plan.scale.left = plan.fit.left;
        plan.scale.top = plan.fit.top;
    }
    return plan;
}

uint64_t FittedFrameBytes(const FitPlan& plan, const JpegInfo& info, FrameSize video) {
    const auto frameBytes = [](FrameSize size) {
        return BitmapRowStride(size.width, 24) * static_cast<uint64_t>(size.height);
    };
    // The scaled picture as stored, turned (a second one), placed in the video's frame
    // (where it is scaled in its place, the frame alone).
    if (plan.placedWhileDecoding) {
        return frameBytes(video) +
               uint64_t{JpegScaledSide(info.width, plan.scale.eighths)} * 3 * ScaledStripRows;
    }
    uint64_t bytes = frameBytes(plan.scale.scaledTo);
    if (plan.turned) {
        bytes += frameBytes(plan.fit.scaled);
    }
    if (plan.placed) {
        bytes += frameBytes(video);
    }
    // The strip of rows at the size the library decodes to.
    bytes += uint64_t{JpegScaledSide(info.width, plan.scale.eighths)} * 3 * ScaledStripRows;
    return bytes;
}

FrameSize UprightSize(const JpegInfo& info, bool followOrientation) {
    return {static_cast<int32_t>(followOrientation ? UprightWidth(info) : info.width),
            static_cast<int32_t>(followOrientation ? UprightHeight(info) : info.height)};
}

FrameSize StoredSizeOf(FrameSize upright, const JpegInfo& info, bool followOrientation) {
    const bool swapped = followOrientation && info.orientation >= 5 && info.orientation <= 8;
    return swapped ? FrameSize{upright.height, upright.width} : upright;
}

FrameSize RunVideoSize(const RunSettings& choices, FrameSize reference) {
    if (choices.videoSize) {
        return VideoSizeFor(choices.videoSize, reference, SmallestVideoSide, LargestVideoSide);
    }
    return choices.fitOtherSizes ? reference : FrameSize{};
}

FrameSize FirstVideoSize(const RunSettings& choices, size_t count,
                         const std::function<std::string(size_t)>& pathOf) {
    if (!choices.videoSize && !choices.fitOtherSizes) {
        return {};
    }
    FrameSize first;
    for (size_t i = 0; i < count && first.width <= 0; ++i) {
        first = UprightSize(ReadJpegInfoFromFile(pathOf(i)), choices.followOrientation);
    }
    return RunVideoSize(choices, first);
}

DecodeOptions RunDecodeOptions(const RunSettings& choices, const std::string& temporaryFolder) {
    DecodeOptions decode;
    decode.decoder = choices.decoder;
    decode.djpegPath = DecoderPath();
    decode.temporaryFolder = temporaryFolder;
    decode.timeLimitSeconds = choices.decoderTimeLimitSeconds;
    decode.memoryLimitBytes = RunMemoryLimitBytes(choices.memoryLimitMB);
    decode.followOrientation = choices.followOrientation;
    decode.keepWarnedPictures = choices.keepWarnedPictures;
    decode.expandGrayscale = choices.expandGrayscale;
    decode.reportSystemFailures = choices.verbose;
    decode.fitMode = choices.fitMode;
    return decode;
}

// Swaps the file name in the running program's own path, so djpeg is looked for beside it:
// /opt/app/tool leads to /opt/app/djpeg plus ExecutableSuffix.
std::string DecoderPath() {
    PathParts parts = SplitPath(GetModuleFileName());
    parts.baseName = "djpeg";
    parts.extension = ExecutableSuffix;
    return MakePath(parts);
}

int RemoveAbandonedBitmaps(const std::string& folder) {
    // Older than a minute: a file just made by a decoder that has not locked it yet stays.
    return RemoveAbandonedTemporaryFiles(folder, TemporaryBitmapStem, TemporaryBitmapSuffix, 60);
}

KeepBitmapResult KeepLastBitmap(DecodedPicture& last, const std::string& bitmapPath) {
    KeepBitmapResult kept;
    if (!last.bitmapFile.valid() && last.frame.empty()) {
        return kept;
    }
    if (KindOfPath(bitmapPath) == PathKind::Other) {
        kept.outcome = KeptBitmap::NotAFile;
        kept.message = bitmapPath + " is not a regular file; it was left as it is.";
        return kept;
    }
    if (!last.bitmapFile.valid()) {
        const size_t slash = bitmapPath.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "" : bitmapPath.substr(0, slash);
        last.bitmapFile = TemporaryFile::Create(folder, TemporaryBitmapStem, TemporaryBitmapSuffix);
        // A frame of planes is kept as the picture it compresses to.
        const std::vector<BYTE> bytes =
            last.frame.planes() ? BgrOfJpegPlanes(last.frame).BmpFile() : last.frame.BmpFile();
        if (!last.bitmapFile.valid() || !last.bitmapFile.Append(std::span<const BYTE>(bytes))) {
            kept.outcome = KeptBitmap::Failed;
            kept.message = bitmapPath + ": " + std::strerror(last.bitmapFile.error());
            last.bitmapFile.Remove();
            return kept;
        }
    }
    if (!last.bitmapFile.RenameTo(bitmapPath)) {
        kept.outcome = KeptBitmap::Failed;
        kept.message = bitmapPath + ": " + std::strerror(last.bitmapFile.error());
        return kept;
    }
    kept.outcome = KeptBitmap::Written;
    return kept;
}
