#pragma once

#include "platform/RawValue.h"

namespace framewell {

class L10nManager;

// What the single-source recorder does: record everything, or only keep the
// replay buffer. The raw value is the stored form and the identity in lists.
enum class RecordingMode { fullRecording, silentReplay };

inline constexpr RawValueTable<RecordingMode, 2> recordingModeRawValues{{
    {RecordingMode::fullRecording, "fullRecording"},
    {RecordingMode::silentReplay, "silentReplay"},
}};

inline QString rawValue(RecordingMode value) { return rawValueIn(recordingModeRawValues, value); }
template <>
inline std::optional<RecordingMode> fromRawValue<RecordingMode>(QStringView text) {
    return fromRawValueIn(recordingModeRawValues, text);
}

// Text keys of a mode's name, short name and description.
QString nameKey(RecordingMode mode);
QString shortNameKey(RecordingMode mode);
QString descriptionKey(RecordingMode mode);

// The looked-up texts of those keys (a missing key shows as itself).
QString displayName(RecordingMode mode, const L10nManager& l10n);
QString shortName(RecordingMode mode, const L10nManager& l10n);
QString descriptionText(RecordingMode mode, const L10nManager& l10n);
QString displayName(RecordingMode mode);
QString shortName(RecordingMode mode);
QString descriptionText(RecordingMode mode);

}  // namespace framewell
