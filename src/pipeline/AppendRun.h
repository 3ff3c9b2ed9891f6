// The steps of a run that adds pictures to the video already in the output folder.
#pragma once

#include "pipeline/DecodePicture.h"

#include <functional>
#include <string>

struct RunState;

// With AppendPictures on and a video there: opens it (locked), checks the run's settings
// against its own and takes those. False when the run ends here (refused, told in a box);
// true otherwise, with run.appending telling which kind of run goes on.
bool PrepareAppend(RunState& run);

// After the listing: keeps the new pictures of run.pictures (sorted in the video's order)
// and tells the older ones. False when none is new (the run ends, the video unchanged).
bool KeepNewPicturesOfRun(RunState& run);

// Pictures fitted to a size that is not the video's (its VideoSize follows the first
// picture's shape, and the first new one has another): told in a box, the run ends.
void RefuseAppendedSize(RunState& run);

// The Difference reference for the first new picture: the video's last kept picture,
// decoded again from its file by `decode`; none when it is gone or no longer decodes.
void ReadDifferenceReference(RunState& run,
                             const std::function<DecodedPicture(const std::string&)>& decode);
