// What follows a successful session start: the diagnostic header in the log,
// the one-shot start-up checks, the signal watch that notices a source that
// stopped delivering (and pauses recording and replay while it sleeps), the
// freshness test of the video signal, and the play-time clock.
//
// Everything here runs on the main thread. The one-shot items hold the
// engine weakly and are never cancelled: each re-checks its conditions when
// it fires, so one left over from an earlier session does nothing.

#include "capture/engine/PreviewSessionStore.h"

#include "capture/engine/CaptureLogText.h"

#include "app/BuildInfo.h"
#include "platform/MainThread.h"
#include "platform/capture/CaptureDeviceInput.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <utility>

namespace framewell {

namespace {

using captureLogText::boolText;
using captureLogText::decimalText;

const QString captureCategory = QStringLiteral("Capture");
const QString diagCategory = QStringLiteral("Diag");
// The category the system-log lines of the engine carry.
const QString systemLogCategory = QStringLiteral("PreviewSessionStore");

// A frame within this many seconds counts as live; a longer gap clears the
// live state, and a gap over the sleep threshold means the source slept.
constexpr double freshFrameSeconds = 3.0;
constexpr double sleepThresholdSeconds = 30.0;
// Stalls are reported only once the session has had a minute to settle.
constexpr double stallReportAfterSeconds = 60.0;
constexpr double stallFPSBelow = 1.0;

constexpr double signalWatchIntervalSeconds = 5.0;
constexpr double firstFrameWatchdogSeconds = 12.0;
constexpr double automaticFourKStartupDelaySeconds = 2.5;
constexpr std::array<int, 8> fpsSnapshotDelays{2, 5, 10, 15, 20, 30, 45, 60};

QString base64(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// 1 / duration rounded half away from zero; 0 for a duration that is not a
// positive time.
long configuredFrameRate(const platform::CaptureFrameDuration& duration) {
    const double seconds = duration.seconds();
    if (!duration.isValid() || !(seconds > 0)) {
        return 0;
    }
    return std::lround(1.0 / seconds);
}

// Whole seconds, truncated, for the log.
long wholeSeconds(double seconds) {
    return std::isfinite(seconds) ? static_cast<long>(seconds) : 0;
}

QString operatingSystemText(const platform::SystemInfo& info) {
    QString name = info.osName;
    if (name.isEmpty()) {
        name = info.osVersion.isEmpty() ? QStringLiteral("Linux") : QStringLiteral("Linux ") + info.osVersion;
    }
    if (!info.kernelVersion.isEmpty()) {
        name += QStringLiteral(" (kernel ") + info.kernelVersion + QLatin1Char(')');
    }
    return name;
}

platform::Duration secondsDuration(double seconds) {
    return std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

// ------------------------------------------------------------ post-start ----

void PreviewSessionStore::sessionDidStart() {
    platform::assertMainThread();
    logDiagnosticHeader();
    startSystemMonitor();
    startSignalWatch();

    const bool highlight = settings_.isHighlightEnabled;
    const bool ocr = settings_.hlAIEnabled;
    logInfo(captureCategory,
            QStringLiteral("[FeatureGate] start replay=") + boolText(isReplayBuffering()) +
                QStringLiteral(" highlight=") + boolText(highlight) + QStringLiteral(" ocr=") + boolText(ocr) +
                QStringLiteral(" visual=") + boolText(settings_.hlVisualEnabled) +
                QStringLiteral(" movieOutputLoaded=") + boolText(graph_.movieOutput != nullptr) +
                QStringLiteral(" recording=") + boolText(isRecording() || isRecordingActive()));
    if (highlight && ocr) {
        startupWatchStandIns_.prepareHighlightClassifier();
    } else {
        logInfo(captureCategory, QStringLiteral("[FeatureGate] skip OCR/CoreML init at start (highlight=") +
                                         boolText(highlight) + QStringLiteral(", ocr=") + boolText(ocr) +
                                         QLatin1Char(')'));
    }

    scheduleStartupChecks();
    scheduleAutomaticFourKStartup(QStringLiteral("start"), automaticFourKStartupDelaySeconds,
                                  lifecycle_.sessionStartTime());
}

void PreviewSessionStore::logDiagnosticHeader() {
    const platform::SystemInfo& system = platform::SystemInfo::current();
    const QString version = QString::fromUtf8(build::appVersion);

    QString deviceName = currentDeviceName_;
    QString kind = QStringLiteral("External");
    QString resolution = QStringLiteral("-");
    QString frameRate = QStringLiteral("-");
    QString pixelFormat = QStringLiteral("-");
    if (graph_.videoInput) {
        const std::shared_ptr<platform::CaptureDevice>& device = graph_.videoInput->device();
        deviceName = device->localizedName();
        if (device->description().deviceType == platform::CaptureDeviceType::builtInCamera) {
            kind = QStringLiteral("Built-in");
        }
        const std::optional<platform::CaptureFormatDescription> active = device->activeFormat();
        resolution = base64(active ? QString::number(active->width) + QLatin1Char('x') + QString::number(active->height)
                                   : QStringLiteral("0x0"));
        frameRate = base64(QString::number(configuredFrameRate(device->activeVideoMinFrameDuration())));
        pixelFormat = active ? active->fourCC : QString();
    }

    const QStringList lines{
        QStringLiteral("╔══ DIAGNOSTIC HEADER ════════════════════════"),
        QStringLiteral("║ App: Ravik Studio v") + (version.isEmpty() ? QStringLiteral("?") : version) +
            QStringLiteral(" (macOS)"),
        QStringLiteral("║ OS: ") + operatingSystemText(system),
        QStringLiteral("║ Capture: ") + deviceName + QStringLiteral(" (") + kind + QLatin1Char(')'),
        QStringLiteral("║ Chip: ") + base64(hostProcessorName()),
        QStringLiteral("║ Res: ") + resolution + QStringLiteral("  FPS: ") + frameRate + QStringLiteral("  Fmt: ") +
            pixelFormat,
        QStringLiteral("║ Backend: AVCaptureSession  GPU: True"),
        QStringLiteral("╚══════════════════════════════════════════════"),
    };
    for (const QString& line : lines) {
        logInfo(diagCategory, line);
    }
}

QString PreviewSessionStore::hostProcessorName(const platform::SystemInfo& info, const QString& unknownText) {
    if (const QString model = info.processorName.trimmed(); !model.isEmpty()) {
        return model;
    }
    if (const QString chip = info.chipName.trimmed(); !chip.isEmpty()) {
        return chip;
    }
    if (info.processorCount > 4) {
        return QStringLiteral("Apple Silicon");
    }
    return unknownText;
}

QString PreviewSessionStore::hostProcessorName() const {
    return hostProcessorName(platform::SystemInfo::current(), text(QStringLiteral("common.unknown")));
}

// ------------------------------------------------------ start-up checks ----

void PreviewSessionStore::scheduleStartupChecks() {
    for (const int delay : fpsSnapshotDelays) {
        postAfter(delay, [this, delay] { logFPSSnapshot(delay); });
    }
    // A stall can only be told apart from a slow start once the session has
    // run for the report threshold, so the check looks then.
    postAfter(stallReportAfterSeconds, [this] { checkFrameStallAfterStartup(); });
    postAfter(firstFrameWatchdogSeconds,
              [this, sessionStart = lifecycle_.sessionStartTime()] { checkFirstFrameWatchdog(sessionStart); });
}

void PreviewSessionStore::logFPSSnapshot(int delaySeconds) {
    if (!isRunning_ || !graph_.videoInput) {
        return;
    }
    const std::shared_ptr<platform::CaptureDevice>& device = graph_.videoInput->device();
    const std::optional<platform::CaptureFormatDescription> active = device->activeFormat();
    logInfo(captureCategory, QStringLiteral("FPS snapshot @+%1s: configured=%2 measured=%3 activeFormat=%4x%5 passthrough=")
                                     .arg(delaySeconds)
                                     .arg(configuredFrameRate(device->activeVideoMinFrameDuration()))
                                     .arg(std::isfinite(measuredFPS_) ? std::lround(measuredFPS_) : 0L)
                                     .arg(active ? active->width : 0)
                                     .arg(active ? active->height : 0) +
                                 (isAudioPassthroughEnabled_ ? QStringLiteral("on") : QStringLiteral("off")));
}

void PreviewSessionStore::checkFrameStallAfterStartup() {
    const double elapsed = now() - lifecycle_.sessionStartTime();
    if (!isRunning_ || isRecordingActive() || !timing_.hasLoggedFirstVideoFrame || !(measuredFPS_ < stallFPSBelow) ||
        !(elapsed >= stallReportAfterSeconds)) {
        return;
    }
    logInfo(captureCategory,
            QStringLiteral("⚠ Frame stall detected after startup (diagnostic-only): hasFirstFrame=true measured=") +
                decimalText(measuredFPS_) + QStringLiteral(" elapsed=") + QString::number(wholeSeconds(elapsed)) +
                QStringLiteral("s — user must click refresh"));
}

void PreviewSessionStore::checkFirstFrameWatchdog(double capturedSessionStart) {
    if (lifecycle_.sessionStartTime() != capturedSessionStart || !isRunning_ || isRecordingActive() ||
        timing_.hasLoggedFirstVideoFrame) {
        return;
    }
    logInfo(captureCategory, QStringLiteral("⚠ First-frame watchdog @+12s (diagnostic-only): no frame received — "
                                            "driver协商失败,用户需重启 app 或重新拔插"));
}

// ---------------------------------------------------------- signal watch ----

void PreviewSessionStore::startSignalWatch() {
    timing_.lastFrameReceivedTime.store(0);
    publish(isSourceSleeping_, false);
    signalWatchTimer_.cancel();
    const QPointer<PreviewSessionStore> self(this);
    signalWatchTimer_ = mainScheduler_.repeat(secondsDuration(signalWatchIntervalSeconds), [self] {
        if (PreviewSessionStore* store = self.data()) {
            store->signalWatchTick();
        }
    });
}

void PreviewSessionStore::signalWatchTick() {
    if (!isRunning_) {
        return;
    }
    // A phone or link source that delivers has its own health path.
    {
        std::lock_guard lock(externalVideoSourceLock_);
        if (isExternalVideoSourceActive_ && hasReceivedFirstExternalFrame_) {
            return;
        }
    }

    const double current = now();
    const double lastFrame = timing_.lastFrameReceivedTime.load();
    const double gap = lastFrame > 0 ? current - lastFrame : current - lifecycle_.sessionStartTime();
    if (gap > freshFrameSeconds) {
        publish(measuredFPS_, 0.0);
        publish(hasLiveFrame_, false);
    }

    const double elapsed = current - lifecycle_.sessionStartTime();
    if (timing_.hasLoggedFirstVideoFrame && measuredFPS_ < stallFPSBelow && !isRecordingActive() &&
        elapsed >= stallReportAfterSeconds) {
        logInfo(captureCategory,
                QStringLiteral("⚠ Frame stall (signalWatch) after startup (diagnostic-only): measuredFPS=") +
                    decimalText(measuredFPS_) + QStringLiteral(" elapsed=") + QString::number(wholeSeconds(elapsed)) +
                    QStringLiteral("s — user must click refresh"));
    }

    // Only a source that has delivered before can fall asleep; one that never
    // delivered is the first-frame watchdog's business.
    if (gap > sleepThresholdSeconds && !isSourceSleeping_ && timing_.hasLoggedFirstVideoFrame) {
        publish(isSourceSleeping_, true);
        logSystemEvent(QStringLiteral("[macOS] Device sleep detected (%1s no frames)").arg(wholeSeconds(gap)));
        if (isRecording() && !isPaused()) {
            wasRecordingBeforeSleep_ = true;
            togglePause();
        }
        if (isReplayBuffering()) {
            wasReplayingBeforeSleep_ = true;
            stopReplayRing();
        }
        return;
    }
    if (gap < freshFrameSeconds && isSourceSleeping_) {
        publish(isSourceSleeping_, false);
        logSystemEvent(QStringLiteral("[macOS] Signal restored"));
        // The flag is spent either way: a recording the user resumed or
        // stopped meanwhile must not be toggled by a later wake.
        if (std::exchange(wasRecordingBeforeSleep_, false) && isRecording() && isPaused()) {
            togglePause();
        }
        if (std::exchange(wasReplayingBeforeSleep_, false)) {
            startReplayBuffer();
        }
    }
}

bool PreviewSessionStore::hasFreshVideoSignal() const {
    if (!actualResolution_ || actualResolution_->width() <= 0 || actualResolution_->height() <= 0 || !isRunning_) {
        return false;
    }
    const double lastFrame = timing_.lastFrameReceivedTime.load();
    const double current = now();
    return lastFrame > 0 && lastFrame <= current && current - lastFrame <= freshFrameSeconds && measuredFPS_ > 0;
}

void PreviewSessionStore::logSystemEvent(const QString& message) const {
    logInfo(systemLogCategory, message);
}

// ------------------------------------------------------- play-time clock ----

void PreviewSessionStore::startGameSession() {
    platform::assertMainThread();
    gameSessionStart_ = now();
    gameTimer_.cancel();
    const QPointer<PreviewSessionStore> self(this);
    gameTimer_ = mainScheduler_.repeat(std::chrono::seconds(1), [self] {
        if (PreviewSessionStore* store = self.data()) {
            store->handleGameTimerTick();
        }
    });
}

void PreviewSessionStore::handleGameTimerTick() {
    if (!gameSessionStart_) {
        return;
    }
    publish(gameSessionDuration_, std::max(0.0, now() - *gameSessionStart_));
    checkAudioRenderClock();
}

}  // namespace framewell
