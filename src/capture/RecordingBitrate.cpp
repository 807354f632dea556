#include "capture/RecordingBitrate.h"

#include "app/L10nManager.h"

namespace framewell {

QString displayName(RecordingBitrate bitrate, const L10nManager& l10n) { return l10n.text(displayKey(bitrate)); }
QString displayName(RecordingBitrate bitrate) { return displayName(bitrate, L10nManager::shared()); }

}  // namespace framewell
