// The highlight detection settings on the capture engine: the persisting
// setters, and the three switches that act at once (detection as a whole,
// the OCR and model classifier, and the periodic trigger).

#include "capture/engine/PreviewSessionStore.h"

#include "capture/engine/EngineRecordingLifecycle.h"
#include "platform/MainThread.h"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace framewell {

namespace {

const QString captureCategory = QStringLiteral("Capture");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

void PreviewSessionStore::setHighlightAudioSensitivity(double value) {
    storeSetting(&CaptureEngineSettings::hlAudioSensitivity, value,
                 CaptureEngineSettings::highlightAudioSensitivityKey);
}

void PreviewSessionStore::setHighlightVisualSensitivity(double value) {
    storeSetting(&CaptureEngineSettings::hlVisualSensitivity, value,
                 CaptureEngineSettings::highlightVisualSensitivityKey);
}

void PreviewSessionStore::setHighlightRandomMinutes(int minutes) {
    // A running timer keeps its period; the next start takes the new one.
    storeSetting(&CaptureEngineSettings::hlRandomMinutes, CaptureEngineSettings::clampedHighlightRandomMinutes(minutes),
                 CaptureEngineSettings::highlightRandomMinutesKey);
}

void PreviewSessionStore::setHighlightCooldownSeconds(int seconds) {
    storeSetting(&CaptureEngineSettings::hlCooldownSeconds,
                 CaptureEngineSettings::clampedHighlightCooldownSeconds(seconds),
                 CaptureEngineSettings::highlightCooldownSecondsKey);
}

void PreviewSessionStore::setHighlightSaveSeconds(int seconds) {
    storeSetting(&CaptureEngineSettings::hlSaveSeconds, CaptureEngineSettings::clampedHighlightSaveSeconds(seconds),
                 CaptureEngineSettings::highlightSaveSecondsKey);
}

void PreviewSessionStore::setHighlightRandomEnabled(bool enabled) {
    platform::assertMainThread();
    storeSetting(&CaptureEngineSettings::hlRandomEnabled, enabled, CaptureEngineSettings::highlightRandomEnabledKey);
    if (settings_.isHighlightEnabled) {
        startRandomHighlightTimer();
    }
}

void PreviewSessionStore::setHighlightDetectionEnabled(bool enabled) {
    platform::assertMainThread();
    publish(settings_.isHighlightEnabled, enabled);
    applyHighlightDetectionEnabled();
}

void PreviewSessionStore::setHighlightAIEnabled(bool enabled) {
    platform::assertMainThread();
    publish(settings_.hlAIEnabled, enabled);
    applyHighlightAIEnabled();
}

void PreviewSessionStore::applyHighlightDetectionEnabled() {
    platform::assertMainThread();
    const bool enabled = settings_.isHighlightEnabled;
    defaults_.set(QString::fromLatin1(CaptureEngineSettings::highlightEnabledKey), enabled);
    ensureHealthServices();
    services_.featureSwitches->applyHighlightDetectionEnabled(enabled);
    if (enabled) {
        logInfo(captureCategory, QStringLiteral("[FeatureGate] highlight enabled (ocr=") +
                                     boolText(settings_.hlAIEnabled) + QStringLiteral(", visual=") +
                                     boolText(settings_.hlVisualEnabled) + QStringLiteral(", audio=") +
                                     boolText(settings_.hlAudioEnabled) + QLatin1Char(')'));
        if (settings_.hlAIEnabled) {
            prepareHighlightClassifier();
        }
        startRandomHighlightTimer();
        return;
    }
    logInfo(captureCategory, QStringLiteral("[FeatureGate] highlight disabled"));
    randomHLTimer_.cancel();
    randomHLTimer_ = {};
    publish(highlightCount_, 0);
    publish(highlightSavedCount_, 0);
}

void PreviewSessionStore::applyHighlightAIEnabled() {
    platform::assertMainThread();
    const bool enabled = settings_.hlAIEnabled;
    defaults_.set(QString::fromLatin1(CaptureEngineSettings::highlightAIEnabledKey), enabled);
    ensureHealthServices();
    services_.featureSwitches->applyHighlightOCREnabled(enabled);
    logInfo(captureCategory, QStringLiteral("[FeatureGate] OCR toggled ") + boolText(enabled) +
                                 QStringLiteral(" (highlight=") + boolText(settings_.isHighlightEnabled) +
                                 QLatin1Char(')'));
    // Switching it off stops nothing here: the live capture lets the
    // classifier idle.
    if (enabled && settings_.isHighlightEnabled) {
        prepareHighlightClassifier();
    }
}

void PreviewSessionStore::startRandomHighlightTimer() {
    platform::assertMainThread();
    randomHLTimer_.cancel();
    randomHLTimer_ = {};
    if (!settings_.hlRandomEnabled) {
        return;
    }
    // The period is fixed: despite its name the trigger draws no random
    // number. A period below one second would flood the save path.
    const double periodSeconds = std::max(1.0, double(settings_.hlRandomMinutes) * 60.0);
    QPointer<PreviewSessionStore> weakSelf(this);
    randomHLTimer_ = mainScheduler_.repeat(
        std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(periodSeconds)), [weakSelf] {
            if (PreviewSessionStore* store = weakSelf.data()) {
                store->fireRandomHighlight();
            }
        });
}

void PreviewSessionStore::fireRandomHighlight() {
    if (randomHighlightTrigger_) {
        randomHighlightTrigger_();
    }
}

void PreviewSessionStore::prepareHighlightClassifier() {
    platform::assertMainThread();
    const bool shadow = recording_->highlightShadowRecorder()->isShadowEnabled();
    const bool highlight = settings_.isHighlightEnabled;
    const bool ocr = settings_.hlAIEnabled;
    // Shadow capture always wants the classifier; live detection only with OCR on.
    const bool wanted = highlight ? (ocr || shadow) : shadow;
    if (!wanted) {
        logInfo(captureCategory, QStringLiteral("[FeatureGate] skip OCR/CoreML init (highlight=") + boolText(highlight) +
                                     QStringLiteral(", ocr=") + boolText(ocr) + QStringLiteral(", shadow=false)"));
        return;
    }
    logInfo(captureCategory, QStringLiteral("[FeatureGate] init OCR/CoreML for highlight detection (shadow=") +
                                 boolText(shadow) + QLatin1Char(')'));
    // The classifier itself comes with the live highlight capture; until
    // then the start request is only recorded.
    startupWatchStandIns_.prepareHighlightClassifier();
}

}  // namespace framewell
