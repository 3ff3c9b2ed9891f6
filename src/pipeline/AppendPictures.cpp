/*
 * Converts settings, compressor options and the last picture to the text fields of a video's
 * record and back, and decides from those fields whether a run may add pictures. ShapingSettings
 * and CodecFields supply the lasting part of a record, and RecordFields adds the position reached.
 * On a later run CheckVideoSettings compares settings as text, so a change in how ShapingSettings
 * writes a value makes existing records look different. LastConsidered then gives KeepNewPictures
 * the point that separates older pictures from new ones.
 */
#include "pipeline/AppendPictures.h"

#include "compression/CompressionOptions.h"
#include "settings/Config.h"
#include "settings/VideoSize.h"

#include <algorithm>
#include <charconv>

namespace {

// The settings that shape the frames; log, jobs and decoder may differ from run to run.
const char* const kShapingKeys[] = {"FramesPerSec", "DisplayFileName", "JPGSortOrder",
                                    "StandardDeviation", "JPGSuffix", "FollowOrientation",
                                    "VideoSize", "OtherSizes", "FitMode"};

std::string Joined(const std::vector<std::string>& patterns) {
    std::string text;
    for (const std::string& pattern : patterns)
        text += (text.empty() ? "" : ";") + pattern;
    return text;
}

uint64_t FileTimeValue(const FILETIME& time) {
    // The high half is widened first, because a 32-bit value cannot be shifted by 32: high 1 and
    // low 5 give 4294967301.
    return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

FILETIME FileTimeOf(uint64_t value) {
    // FILETIME holds its low half first, and the cast drops the upper bits: 4294967301 gives back
    // low 5 and high 1.
    return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// The whole text has to be one number that fits the type: "12x", an empty text or, for an unsigned
// type, "-1" gives nothing, just as an absent key does.
template <class Number> std::optional<Number> NumberIn(const VideoRecordFields& record,
                                                      const std::string& key) {
    const auto found = record.find(key);
    if (found == record.end())
        return std::nullopt;
    Number value{};
    const std::string& text = found->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The first character sits in the lowest byte, so 0x34363248 reads "H264". Bytes outside printable
// ASCII become '?', which keeps the messages readable.
std::string FourCCText(FOURCC code) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        text += (c >= 32 && c < 127) ? c : '?';
    }
    return text;
}

std::string NewVideoAdvice() {
    return "To make a new video with other settings, run without --append (AppendPictures=0), "
           "or move Kinoloom.avi away first.";
}

} // namespace

// The keys set here must cover kShapingKeys: CheckVideoSettings fetches each of those with at(),
// which throws when one is absent.
VideoRecordFields ShapingSettings(const RunSettings& settings) {
    VideoRecordFields fields;
    fields["FramesPerSec"] = std::to_string(settings.framesPerSec);
    fields["DisplayFileName"] = settings.displayFileName ? "1" : "0";
    fields["JPGSortOrder"] = std::to_string(settings.storedSortOrder);
    fields["StandardDeviation"] = std::to_string(settings.difference);
    fields["JPGSuffix"] = Joined(settings.picturePatterns);
    fields["FollowOrientation"] = settings.followOrientation ? "1" : "0";
    // An unset size is still written, as empty text, because CheckVideoSettings refuses a record
    // that lacks the key.
    fields["VideoSize"] = settings.videoSize ? VideoSizeText(*settings.videoSize) : "";
    fields["OtherSizes"] = settings.fitOtherSizes ? "1" : "0";
    fields["FitMode"] = std::to_string(static_cast<int>(settings.fitMode));
    return fields;
}

VideoRecordFields CodecFields(const AVICOMPRESSOPTIONS& options) {
    return {{"Codec.Handler", std::to_string(options.fccHandler)},
            {"Codec.Quality", std::to_string(options.dwQuality)},
            {"Codec.KeyFrameEvery", std::to_string(options.dwKeyFrameEvery)},
            {"Codec.Flags", std::to_string(options.dwFlags)}};
}

VideoRecordFields RecordFields(const VideoRecordFields& shaping, const PictureFile& considered,
                               const std::string& kept) {
    VideoRecordFields fields = shaping;
    fields["Last.Name"] = considered.name;
    fields["Last.Modified"] = std::to_string(FileTimeValue(considered.modified));
    fields["Last.Created"] = std::to_string(FileTimeValue(considered.created));
    if (considered.taken) {
        // These are two whole numbers around a dot, not a decimal fraction: 5 seconds and 40
        // nanoseconds are written "5.40", and LastConsidered reads 40 nanoseconds back.
        fields["Last.Taken"] = std::to_string(considered.taken->seconds) + "." +
                               std::to_string(considered.taken->nanoseconds);
    }
    fields["Kept.Name"] = kept;
    return fields;
}

// The name and both file times are required, while a missing "Last.Taken" only means that the
// picture had no capture time. PrepareAppend treats an empty result as a damaged record.
std::optional<PictureFile> LastConsidered(const VideoRecordFields& record) {
    const auto name = record.find("Last.Name");
    const std::optional<uint64_t> modified = NumberIn<uint64_t>(record, "Last.Modified");
    const std::optional<uint64_t> created = NumberIn<uint64_t>(record, "Last.Created");
    if (name == record.end() || !modified || !created)
        return std::nullopt;
    PictureFile picture;
    picture.name = name->second;
    picture.modified = FileTimeOf(*modified);
    picture.created = FileTimeOf(*created);
    const auto taken = record.find("Last.Taken");
    if (taken != record.end()) {
        const size_t dot = taken->second.find('.');
        PictureTime time;
        const std::string& text = taken->second;
        // A capture time without its dot, with stray characters after a number, or with a full
        // second or more of nanoseconds spoils the whole result; dropping only the time could
        // change where the picture sorts.
        if (dot == std::string::npos ||
            std::from_chars(text.data(), text.data() + dot, time.seconds).ptr != text.data() + dot ||
            std::from_chars(text.data() + dot + 1, text.data() + text.size(), time.nanoseconds).ptr !=
                text.data() + text.size() ||
            time.nanoseconds >= 1000000000u)
            return std::nullopt;
        picture.taken = time;
    }
    return picture;
}

std::string LastKept(const VideoRecordFields& record) {
    const auto kept = record.find("Kept.Name");
    return kept == record.end() ? std::string() : kept->second;
}

// Works on a copy of the source and replaces its shaping settings one by one with the record's
// texts. A refusal returns at once with the other fields only partly filled, so the caller has to
// look at `refusal` before using them.
VideoSettingsCheck CheckVideoSettings(const SettingsSource& source, const RunSettings& asRead,
                                      const VideoRecordFields& record) {
    VideoSettingsCheck check;
    check.applied = source;
    const VideoRecordFields ours = ShapingSettings(asRead);
    for (const char* key : kShapingKeys) {
        const auto theirs = record.find(key);
        if (theirs == record.end()) {
            check.refusal = std::string("The video's record lacks the setting ") + key +
                            ", so the pictures cannot be added to it. " + NewVideoAdvice();
            return check;
        }
        const std::string& mine = ours.at(key);
        if (mine != theirs->second) {
            // An override is an explicit wish and cannot be ignored, whereas a value from the
            // settings file gives way. With 25 in the record and 30 in this run, an overriding 30
            // refuses; a 30 from the file adds a line and 25 is used.
            if (source.overrides.count(std::string("Config/") + key) != 0) {
                check.refusal = std::string("The video was made with ") + key + "=" +
                                theirs->second + "; adding to it cannot change that to " + mine +
                                ". " + NewVideoAdvice();
                return check;
            }
            check.differences.push_back(std::string("the settings file has ") + key + "=" + mine +
                                        "; the video's " + key + "=" + theirs->second +
                                        " is used");
        }
        // Set even when the values agree, so that reading `applied` again gives the video's value
        // without depending on the settings file.
        check.applied.overrides[std::string("Config/") + key] = theirs->second;
    }
    const std::optional<uint32_t> handler = NumberIn<uint32_t>(record, "Codec.Handler");
    const std::optional<uint32_t> quality = NumberIn<uint32_t>(record, "Codec.Quality");
    const std::optional<uint32_t> keyFrames = NumberIn<uint32_t>(record, "Codec.KeyFrameEvery");
    const std::optional<uint32_t> flags = NumberIn<uint32_t>(record, "Codec.Flags");
    // The quality is kept in hundredths, so 10000 stands for 100 and a larger number cannot be a
    // valid one.
    if (!handler || !quality || !keyFrames || !flags || *quality > 10000) {
        check.refusal = "The video's record does not say which compressor made it, so the "
                        "pictures cannot be added to it. " + NewVideoAdvice();
        return check;
    }
    check.options.fccType = mmioFOURCC('v', 'i', 'd', 's');
    check.options.fccHandler = *handler;
    check.options.dwQuality = *quality;
    check.options.dwKeyFrameEvery = *keyFrames;
    check.options.dwFlags = *flags;
    // The command line always names a compressor to the run; only one it was given counts.
    const bool codecAsked =
        source.overrides.count(std::string(RunSection) + "/" + RunOption::Codec.name) != 0 ||
        source.overrides.count(std::string(RunSection) + "/" + RunOption::Quality.name) != 0;
    if (source.codec && codecAsked) {
        const bool sameHandler = source.codec->fccHandler == *handler;
        const bool dib = *handler == mmioFOURCC('D', 'I', 'B', ' ');
        // Uncompressed video has no use for a quality, so any requested one counts as equal.
        // Otherwise the scales are matched first: a requested 75 equals a recorded 7500.
        const bool sameQuality =
            dib || static_cast<uint32_t>(source.codec->quality) * 100u == *quality;
        if (!sameHandler || !sameQuality) {
            check.refusal = std::string("The video was made with the compressor ") +
                            FourCCText(*handler) + " at quality " + std::to_string(*quality / 100) +
                            "; adding to it cannot change the " +
                            (sameHandler ? "quality" : "compressor") + ". " + NewVideoAdvice();
            return check;
        }
    }
    // A compressor remembered in the settings file gives way too, and the summary says so.
    AVICOMPRESSOPTIONS stored{};
    LoadCompressionOptions(source, stored);
    // A handler of 0 is the empty value `stored` starts with, so nothing remembered gives no
    // remark. An explicit request was already settled above.
    if (!codecAsked && stored.fccHandler != 0 &&
        (stored.fccHandler != *handler || stored.dwQuality != *quality)) {
        check.differences.push_back("the settings file remembers the compressor " +
                                    FourCCText(stored.fccHandler) + " at quality " +
                                    std::to_string(stored.dwQuality / 100) + "; the video's " +
                                    FourCCText(*handler) + " at quality " +
                                    std::to_string(*quality / 100) + " is used");
    }
    // Nothing is asked: the compressor is the video's.
    check.applied.codec.reset();
    return check;
}

// Expects `sorted` in the order that `order` names and moves its entries out, then puts the new
// ones back in the same sequence. If the last key is 10 and pictures with keys 8, 10 and 12 are
// not in the video, 8 is older and the others are new; with maxFiles 1, only 10 stays.
NewPictures KeepNewPictures(PictureList& sorted, const PictureFile& last, int order,
                            const ExistingVideo& video, uint32_t maxFiles) {
    NewPictures result;
    PictureList fresh;
    for (PictureFile& picture : sorted) {
        // Asked before the comparison, so that a picture already in the video counts as held and
        // is not reported as an older one left out.
        if (video.holds(picture.name)) {
            ++result.held;
            continue;
        }
        // Equal keys are broken by the listing, which is not the same from run to run:
        // a picture of the same key as the last, not in the video, is new.
        if (ComparePictures(picture, last, order) < 0) {
            result.older.push_back(picture.name);
            continue;
        }
        fresh.push_back(std::move(picture));
    }
    // Limited only after the sorting out, so maxFiles counts new pictures and not those the video
    // already has.
    result.overLimit = KeepFirstPictures(fresh, maxFiles);
    sorted = std::move(fresh);
    return result;
}

std::string OlderPicturesLine(size_t count) {
    return std::to_string(count) + (count == 1 ? " picture is" : " pictures are") +
           " older than the video's last picture and " + (count == 1 ? "was" : "were") +
           " left out";
}
