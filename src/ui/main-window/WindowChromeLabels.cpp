#include "ui/main-window/WindowChromeLabels.h"

#include "app/L10nManager.h"
#include "ui/main-window/MainWindowFacts.h"

namespace framewell::WindowChromeLabels {

QString screenshotActionTitle(const MainWindowFacts& facts, const L10nManager& l10n) {
    return l10n.text(facts.studio.showsProgramInMainWindow ? QStringLiteral("mac.inline.46fc7345c0949845")
                                                           : QStringLiteral("toolbar.screenshot"));
}

QString highlightStatusText(const MainWindowFacts& facts, const L10nManager& l10n) {
    const CaptureEngineFacts& engine = facts.engine;
    if (!engine.isHighlightEnabled) {
        return l10n.text(QStringLiteral("highlight.status_off"));
    }
    if (engine.isReplayBuffering || engine.isRecording) {
        if (engine.highlightCount > 0) {
            return l10n.localized(QStringLiteral("highlight.status_detecting_saved_only"), {engine.highlightCount});
        }
        return l10n.text(QStringLiteral("highlight.status_detecting_simple"));
    }
    return l10n.text(facts.recordingModeRaw == QStringLiteral("silentReplay")
                         ? QStringLiteral("highlight.status_standby_replay")
                         : QStringLiteral("highlight.status_standby_recording"));
}

}  // namespace framewell::WindowChromeLabels
