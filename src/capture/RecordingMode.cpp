#include "capture/RecordingMode.h"

#include "app/L10nManager.h"

namespace framewell {

namespace {

QString keyStem(RecordingMode mode) {
    switch (mode) {
    case RecordingMode::fullRecording:
        return QStringLiteral("mode.full_recording");
    case RecordingMode::silentReplay:
        return QStringLiteral("mode.silent_replay");
    }
    return {};
}

}  // namespace

QString nameKey(RecordingMode mode) { return keyStem(mode); }
QString shortNameKey(RecordingMode mode) { return keyStem(mode) + QStringLiteral("_short"); }
QString descriptionKey(RecordingMode mode) { return keyStem(mode) + QStringLiteral("_desc"); }

QString displayName(RecordingMode mode, const L10nManager& l10n) { return l10n.text(nameKey(mode)); }
QString shortName(RecordingMode mode, const L10nManager& l10n) { return l10n.text(shortNameKey(mode)); }
QString descriptionText(RecordingMode mode, const L10nManager& l10n) { return l10n.text(descriptionKey(mode)); }
QString displayName(RecordingMode mode) { return displayName(mode, L10nManager::shared()); }
QString shortName(RecordingMode mode) { return shortName(mode, L10nManager::shared()); }
QString descriptionText(RecordingMode mode) { return descriptionText(mode, L10nManager::shared()); }

}  // namespace framewell
