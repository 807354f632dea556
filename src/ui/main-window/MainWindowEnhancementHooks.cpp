#include "ui/main-window/MainWindowEnhancementHooks.h"

#include "account/TelemetryReporter.h"
#include "app/MenuCommand.h"
#include "capture/engine/PreviewSessionStore.h"
#include "enhance/enhancement/V21VideoEnhancementController.h"

#include <QPointer>

#include <algorithm>
#include <array>

namespace framewell {

bool forwardsEnhancementUsageEvent(const QString& feature, const QString& action) {
    // The telemetry's closed vocabulary; link sessions report on their own.
    static const std::array<QLatin1StringView, 7> features{
        QLatin1StringView("screenshot"), QLatin1StringView("highlight"),   QLatin1StringView("replay"),
        QLatin1StringView("gif"),        QLatin1StringView("ios_control"), QLatin1StringView("enhancement"),
        QLatin1StringView("scene_preset"),
    };
    static const std::array<QLatin1StringView, 6> actions{
        QLatin1StringView("triggered"), QLatin1StringView("started"),    QLatin1StringView("completed"),
        QLatin1StringView("failed"),    QLatin1StringView("toggled_on"), QLatin1StringView("toggled_off"),
    };
    const auto is = [](const QString& text) { return [&text](QLatin1StringView entry) { return text == entry; }; };
    return std::ranges::any_of(features, is(feature)) && std::ranges::any_of(actions, is(action));
}

void installEnhancementHooks(V21VideoEnhancementController& controller, PreviewSessionStore& engine,
                             TelemetryReporter& telemetry, platform::NotificationCenter& center) {
    controller.onUsageEvent = [&telemetry](const QString& feature, const QString& action,
                                           std::optional<std::int64_t> durationMs) {
        if (!forwardsEnhancementUsageEvent(feature, action)) {
            return;
        }
        if (durationMs && *durationMs < 0) {
            durationMs.reset();
        }
        telemetry.sendFeatureAction(feature, action, durationMs);
    };

    const CaptureEngineSettings& settings = engine.settings();
    controller.setRecordingFrameSource(settings.outputFrameSource);
    controller.setScreenshotUsesEnhancedSize(settings.screenshotSizeChoice == ScreenshotSizeChoice::enhanced);

    // The controller's mirrors follow each change the panel asks for.
    const QPointer<PreviewSessionStore> weakEngine(&engine);
    const QPointer<V21VideoEnhancementController> mirror(&controller);
    controller.onSetRecordingFrameSource = [weakEngine, mirror](OutputFrameSource source) {
        if (weakEngine.isNull()) {
            return;
        }
        // A running output keeps the frames it started with.
        if (weakEngine->isRecording() || weakEngine->isFinalizingRecording() || weakEngine->isReplayBuffering()) {
            return;
        }
        weakEngine->setOutputFrameSource(source);
        if (!mirror.isNull()) {
            mirror->setRecordingFrameSource(weakEngine->settings().outputFrameSource);
        }
    };
    controller.onSetScreenshotUsesEnhancedSize = [weakEngine, mirror](bool enhanced) {
        if (weakEngine.isNull()) {
            return;
        }
        weakEngine->setScreenshotSizeChoice(enhanced ? ScreenshotSizeChoice::enhanced : ScreenshotSizeChoice::source);
        if (!mirror.isNull()) {
            mirror->setScreenshotUsesEnhancedSize(enhanced);
        }
    };
    controller.onHoldOriginalChanged = [weakEngine](bool hold) {
        if (!weakEngine.isNull() && weakEngine->proColorHoldOriginal() != hold) {
            weakEngine->setProColorHoldOriginal(hold);
        }
    };
    controller.onTakeScreenshot = [&center] { postMenuCommand(MenuCommand::takeSnapshot, center); };
}

}  // namespace framewell
