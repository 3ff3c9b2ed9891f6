// The compression options remembered in section "Codec" of the settings file, and the
// rule by which a run either reuses them or asks the Select Codec dialog.
#pragma once

#include "compression/CodecChoice.h"
#include "platform/avifile/AviFile.h"
#include "settings/Config.h"
#include "settings/RunSettings.h"

#include <functional>
#include <optional>
#include <string>

// Shows the Select Codec dialog for the first frame: the choice, or nothing when cancelled.
using ShowCodecDialogFunction =
    std::function<std::optional<CodecChoice>(const BITMAPINFOHEADER& firstFrame)>;

// Writes the ten keys of the record (all but cbParms) as "%u" values, in the record's
// order. Failed writes are ignored.
void SaveCompressionOptions(const SettingsSource& settings, const AVICOMPRESSOPTIONS& options);

// Fills `options` from the seven value keys (missing or non-numeric: 0). The format and
// parameter blocks are never loaded: lpFormat and lpParms stay null, cbFormat and cbParms 0.
void LoadCompressionOptions(const SettingsSource& settings, AVICOMPRESSOPTIONS& options);

enum class CodecChoiceResult { Chosen, Cancelled };

// Once per run, before the first frame: the stored record when rememberCodec or autoRun
// is non-zero and it names a compressor the container takes; otherwise the Select Codec
// dialog for the first frame, whose confirmed choice is built into `options` and saved at
// once (unless the source says not to persist it). Anything but OK cancels; nothing is
// saved then. A stored compressor the container does not take counts as not remembered:
// with autoRun the container's default is used without asking; either way `note` (when
// given) gets the one line that says so.
CodecChoiceResult ChooseCompressionOptions(const ShowCodecDialogFunction& showCodecDialog,
                                           const SettingsSource& settings, int rememberCodec,
                                           int autoRun, const BITMAPINFOHEADER& firstFrame,
                                           AVICOMPRESSOPTIONS& options,
                                           VideoFormat format = VideoFormat::Avi,
                                           std::string* note = nullptr);
