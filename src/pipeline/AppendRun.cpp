/*
 * Carries out the decisions that adding to an existing video needs and leaves their results in the
 * RunState. PrepareAppend comes first: it opens the video, takes over its settings and stores its
 * record and writer. KeepNewPicturesOfRun relies on that stored state to cut the listing down, and
 * ReadDifferenceReference later uses the record to find the frame that the first new picture is
 * measured against. A refusal shows its reason, sets the outcome and leaves it to the caller to
 * end the run.
 */
#include "pipeline/AppendRun.h"

#include "diagnostics/ErrorReporting.h"
#include "pipeline/CopiedFrames.h"
#include "pipeline/DifferenceMeasure.h"
#include "pipeline/RunState.h"
#include "pipeline/RunWindow.h"
#include "platform/ui/MessageBox.h"
#include "resources/StringTable.h"

#include <cstdint>

namespace {

constexpr unsigned ErrorBox = MB_ICONHAND | MB_SYSTEMMODAL;
constexpr unsigned InformationBox = MB_ICONINFORMATION | MB_SYSTEMMODAL;

const char* const kNewVideoAdvice =
    " To make a new video instead, run without --append (AppendPictures=0).";

// The result is false every time, so a caller can refuse and report failure in a single return
// statement.
bool Refuse(RunState& run, const std::string& text) {
    ShowMessageBox(text, LoadString(5).c_str(), ErrorBox);
    run.outcome = RunOutcome::AppendRefused;
    return false;
}

std::string OrderNeeded() {
    return std::string("Adding pictures to a video needs an order of the pictures; the file "
                       "system's order (JPGSortOrder outside 0 to 5, --sort none) has none, so "
                       "no picture can be told new.") +
           kNewVideoAdvice;
}

// Opened and Missing are no refusals and give true; PrepareAppend has dealt with both before it
// calls this.
bool RefuseOpened(RunState& run, const OpenedVideoFile& opened) {
    const std::string& path = run.videoPath;
    switch (opened.end) {
    case AppendOpenEnd::Locked:
        return Refuse(run, "Another run is adding pictures to " + path +
                               " now; this one leaves it alone.");
    case AppendOpenEnd::NotOurs:
        return Refuse(run, path + " was not made by Kinoloom (" + opened.reason +
                               "), so no pictures can be added to it; it is left as it is." +
                               kNewVideoAdvice);
    case AppendOpenEnd::NoRecord:
        return Refuse(run, path + " was made by a Kinoloom from before videos carried their "
                                  "record of what they hold, so no pictures can be added to it; "
                                  "it is left as it is." +
                               kNewVideoAdvice);
    case AppendOpenEnd::Damaged:
        return Refuse(run, "The record inside " + path + " is damaged (" + opened.reason +
                               "), so no pictures are added to it; it is left as it is." +
                               kNewVideoAdvice);
    case AppendOpenEnd::Failed:
        return Refuse(run, path + " could not be opened to add pictures to it: " +
                               GetErrorText(static_cast<DWORD>(opened.status.systemError)));
    case AppendOpenEnd::Opened:
    case AppendOpenEnd::Missing:
        break;
    }
    return true;
}

} // namespace

bool PrepareAppend(RunState& run) {
    if (!run.choices.appendPictures)
        return true;
    if (run.choices.videoFormat != VideoFormat::Avi) {
        return Refuse(run, std::string("Pictures can be added only to an AVI video; an MP4 or "
                                       "Matroska video is made again from all the pictures.") +
                               kNewVideoAdvice);
    }
    // Only an order given as an override is refused this early. One from the settings file may
    // still be replaced by the video's own, which is checked after the settings are taken over.
    if (!IsKnownOrder(run.choices.storedSortOrder) &&
        run.settings.overrides.count("Config/JPGSortOrder") != 0)
        return Refuse(run, OrderNeeded());
    // `opened` owns the writer until it is moved into the run near the end, so a refusal in
    // between does not leave the run holding an open file.
    OpenedVideoFile opened = OpenAviVideoFileForAppend(run.videoPath);
    if (opened.end == AppendOpenEnd::Missing)
        return true; // no video yet: this run makes it
    if (opened.end != AppendOpenEnd::Opened)
        return RefuseOpened(run, opened);

    VideoSettingsCheck check = CheckVideoSettings(run.settings, run.choices, opened.video.record);
    if (check.refusal)
        return Refuse(run, *check.refusal);
    const std::optional<PictureFile> last = LastConsidered(opened.video.record);
    if (!last) {
        // The file did open, but without a last picture nothing can be told new, so the case is
        // turned into a damaged record to get that message.
        opened.end = AppendOpenEnd::Damaged;
        opened.reason = "it does not name its last picture";
        return RefuseOpened(run, opened);
    }
    // The video's settings, read as the run reads its own; the rest as the run found them.
    RunSettingsReading reading = ReadRunSettings(check.applied);
    reading.settings.maxFiles = run.choices.maxFiles;
    // Source and choices change together. Paths and decoding options worked out from the earlier
    // choices are then out of date, which is why GuardedRun calls WorkOutPaths again once
    // `appending` is set.
    run.settings = check.applied;
    run.choices = std::move(reading.settings);
    if (!IsKnownOrder(run.choices.storedSortOrder))
        return Refuse(run, OrderNeeded());
    // The compressor as if the command line had chosen it, so copying is known early.
    CodecRequest codec;
    codec.fccHandler = check.options.fccHandler;
    // The compressor's scale goes to 10000 and the request's to 100, so 7500 becomes 75.
    codec.quality = static_cast<int>(check.options.dwQuality / 100);
    run.choices.codec = codec;
    run.remarks = std::move(check.differences);
    run.existingOptions = check.options;
    run.existingLast = *last;
    run.existing = std::move(opened.video);
    run.appendFile = std::move(opened.writer);
    // Set after the last possible refusal, so a true value means that the existing video's fields
    // and the writer are all in place.
    run.appending = true;
    return true;
}

bool KeepNewPicturesOfRun(RunState& run) {
    // Sorts without limiting. With MaxFiles 100 and a video that holds the first 100 pictures, a
    // limit here would leave none of the new ones.
    OrderAndLimitPictures(run.pictures, run.pictureFolder, run.choices.storedSortOrder, UINT32_MAX);
    const NewPictures fresh = KeepNewPictures(run.pictures, run.existingLast,
                                              run.choices.storedSortOrder, run.existing,
                                              run.choices.maxFiles);
    run.picturesOverLimit = fresh.overLimit;
    if (!fresh.older.empty()) {
        run.remarks.push_back(OlderPicturesLine(fresh.older.size()));
        for (const std::string& name : fresh.older)
            run.remarks.push_back("  older: " + name);
        run.window.SetStatusLine(OlderPicturesLine(fresh.older.size()));
    }
    if (run.pictures.empty()) {
        ShowMessageBox("no new pictures", nullptr, InformationBox);
        run.outcome = RunOutcome::NoNewPictures;
        return false;
    }
    return true;
}

// Refuse sets the outcome, but nothing is returned here, so SetUpVideo has to return false itself.
void RefuseAppendedSize(RunState& run) {
    Refuse(run, "The new pictures would be fitted to another size than the video's " +
                    std::to_string(run.existing.width) + "x" + std::to_string(run.existing.height) +
                    ", so they are not added to it; set VideoSize to that size." +
                    kNewVideoAdvice);
}

// Leaves run.previousFrame untouched whenever no usable reference is found. It needs
// referenceWidth and referenceHeight to hold the video's size already, which SetUpVideo sees to
// beforehand.
void ReadDifferenceReference(RunState& run,
                             const std::function<DecodedPicture(const std::string&)>& decode) {
    // A threshold that measures nothing would never look at the reference, so the decoding is
    // spared.
    if (!ThresholdMeasures(static_cast<double>(run.choices.difference)))
        return;
    const std::string kept = LastKept(run.existing.record);
    if (kept.empty())
        return;
    DecodedPicture picture = decode(kept);
    const bool decoded = picture.result == DecodeResult::Decoded ||
                         picture.result == DecodeResult::DecodedWithWarning;
    if (!decoded)
        return; // gone or spoilt: the first new picture is kept
    const PictureSize size = SizeOfPicture(picture);
    // The file may have been replaced by a picture of another size, whose pixels could not be
    // compared one to one with the video's frames.
    if (size.width != run.referenceWidth || size.height != run.referenceHeight)
        return;
    run.previousFrame = std::make_shared<const FrameBitmap>(std::move(picture.frame));
}
