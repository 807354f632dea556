// The screenshot and recording actions of the single-source workspace.

#include "app/LogRedaction.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/controller/CaptureWindowHooks.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/MainThread.h"
#include "platform/Scheduler.h"

#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <utility>

namespace framewell {

namespace {

// The stored settings of a recording, mapped onto the engine's choices. A
// stored string that is not one of the known raw values takes the default,
// so a hand-edited or outdated setting still records.
struct RecordingChoice {
    RecordingCodec codec = RecordingCodec::hevc;
    RecordingBitrate bitrate = RecordingBitrate::medium;
    bool pcmAudio = false;
    ContainerFormat container = ContainerFormat::mp4;
};

RecordingChoice recordingChoice(const QString& codec, const QString& bitrate, const QString& audioCodec,
                                const QString& container) {
    RecordingChoice choice;
    if (codec == rawValue(RecordingCodec::h264)) {
        choice.codec = RecordingCodec::h264;
    } else if (codec == rawValue(RecordingCodec::prores422LT)) {
        choice.codec = RecordingCodec::prores422LT;
    }
    if (bitrate == rawValue(RecordingBitrate::low)) {
        choice.bitrate = RecordingBitrate::low;
    } else if (bitrate == rawValue(RecordingBitrate::high)) {
        choice.bitrate = RecordingBitrate::high;
    }
    choice.pcmAudio = audioCodec == QLatin1String("pcm");
    if (container == rawValue(ContainerFormat::mov)) {
        choice.container = ContainerFormat::mov;
    }
    return choice;
}

// The engine answers a file path; a file URL is accepted too.
QString localPath(const QString& file) {
    const QUrl url(file);
    return url.isLocalFile() ? url.toLocalFile() : file;
}

}  // namespace

// ---- Screenshot ----

void CaptureDeviceController::takeScreenshot() {
    platform::assertMainThread();
    // The still may come back on any thread, and the window may be gone by
    // then: the guard is taken here on the main thread and only looked at
    // once the result is back on the main queue.
    QPointer<CaptureDeviceController> self(this);
    platform::Scheduler* mainQueue = &scheduler_;
    store_.takeScreenshot([self, mainQueue](std::expected<QString, CaptureEngineError> result) mutable {
        mainQueue->post([self, result = std::move(result)]() mutable {
            if (CaptureDeviceController* controller = self.data()) {
                controller->deliverScreenshotResult(std::move(result));
            }
        });
    });
}

void CaptureDeviceController::deliverScreenshotResult(std::expected<QString, CaptureEngineError> result) {
    // Reached on the main queue through takeScreenshot's completion; a
    // caller already on the main thread may hand a result in directly.
    platform::assertMainThread();
    handleScreenshotResult(result);
}

void CaptureDeviceController::reportActionFailure(const QString& toastKey, const QString& logPrefix,
                                                  const CaptureEngineError& error) {
    store_.setLastError(error.localizedDescription);
    showToast(text(toastKey, {error.localizedDescription}));
    appendLog(logPrefix + logText(error.localizedDescription));
}

void CaptureDeviceController::handleScreenshotResult(const std::expected<QString, CaptureEngineError>& result) {
    platform::assertMainThread();
    if (!result) {
        reportActionFailure(QStringLiteral("status.screenshot_failed"), QStringLiteral("Screenshot failed: "),
                            result.error());
        return;
    }
    const QString path = localPath(*result);
    lastSnapshotPath_ = path;
    showToast(text(QStringLiteral("toast.screenshot_saved")) + QStringLiteral(" — ") + QFileInfo(path).fileName(), path);
    appendLog(QStringLiteral("Screenshot saved: ") + QFileInfo(path).fileName());
    emit changed();
}

// ---- Recording countdown ----

void CaptureDeviceController::requestRecordingStart() {
    platform::assertMainThread();
    if (recordingCountdown_ != 0) {
        return;  // one countdown at a time
    }
    const int delay = intSetting(recordingStartDelayKey, 0);
    if (delay < 1) {
        beginRecordingAdmission();
        return;
    }
    recordingCountdown_ = delay;
    recordingCountdownGeneration_ = QUuid::createUuid();
    emit changed();
    scheduleRecordingCountdownTick(recordingCountdownGeneration_);
}

void CaptureDeviceController::scheduleRecordingCountdownTick(const QUuid& generation) {
    if (isTerminating()) {
        cancelRecordingCountdown();
        return;
    }
    if (!hasActiveCaptureLease() || recordingCountdownGeneration_ != generation || recordingCountdown_ < 1) {
        return;
    }
    recordingCountdownWorkItem_.cancel();
    recordingCountdownWorkItem_ = after(1.0, [this, generation] { recordingCountdownTick(generation); });
}

void CaptureDeviceController::recordingCountdownTick(const QUuid& generation) {
    if (isTerminating()) {
        cancelRecordingCountdown();
        return;
    }
    if (!hasActiveCaptureLease() || recordingCountdownGeneration_ != generation || recordingCountdown_ < 1) {
        return;
    }
    recordingCountdownWorkItem_ = {};
    if (recordingCountdown_ < 2) {
        recordingCountdown_ = 0;
        emit changed();
        beginRecordingAdmission();
        return;
    }
    --recordingCountdown_;
    emit changed();
    scheduleRecordingCountdownTick(generation);
}

void CaptureDeviceController::cancelRecordingCountdown() {
    platform::assertMainThread();
    if (recordingAdmission_.isValid()) {
        // A cancelled main-queue item never runs, so it cannot clear its own
        // slot; left set, the slot would refuse every later admission.
        recordingAdmission_.cancel();
        recordingAdmission_ = {};
    }
    recordingCountdownWorkItem_.cancel();
    recordingCountdownWorkItem_ = {};
    recordingCountdownGeneration_ = QUuid::createUuid();
    recordingCountdown_ = 0;
    emit changed();
}

// ---- Recording admission ----

void CaptureDeviceController::beginRecordingAdmission() {
    if (recordingAdmission_.isValid()) {
        return;  // one admission at a time
    }
    if (!hasActiveCaptureLease() || isTerminating()) {
        return;
    }
    const QUuid generation = recordingCountdownGeneration_;
    recordingAdmission_ = after(0, [this, generation] { runRecordingAdmission(generation); });
    emit changed();
}

void CaptureDeviceController::runRecordingAdmission(const QUuid& generation) {
    const platform::WorkItem admission = recordingAdmission_;
    const bool cancelled = !admission.isValid() || admission.isCancelled();
    if (!cancelled && hasActiveCaptureLease() && !isTerminating() && hooks_.isSingleWorkspace() &&
        recordingCountdownGeneration_ == generation) {
        startSingleSourceRecording();
    }
    // Only this admission's own slot is cleared: a newer one stays.
    if (recordingAdmission_ == admission) {
        recordingAdmission_ = {};
    }
    emit changed();
}

// ---- Recording start ----

void CaptureDeviceController::startSingleSourceRecording() {
    platform::assertMainThread();
    if (!hasActiveCaptureLease() || isTerminating()) {
        return;
    }
    if (!store_.hasFreshVideoSignal()) {
        showToast(text(QStringLiteral("toast.no_frame_suggest_refresh")));
        appendLog(QStringLiteral("Recording blocked — no fresh video frame"));
        return;
    }
    if (selectedAudioDeviceID_ != QLatin1String("none") &&
        store_.authorizationStatus(platform::CaptureMediaType::audio) !=
            platform::CaptureAuthorizationStatus::authorized) {
        showToast(text(QStringLiteral("status.mic_unauthorized_video_only")));
        appendLog(QStringLiteral("Mic not authorized, recording video only"));
    }
    if (deferredAudioAttachDeviceID_) {
        // A recording must not wait for the verified attach.
        appendLog(QStringLiteral("[Audio Startup] recording requested before deferred attach — applying audio now"));
        deferredAudioAttachDeviceID_.reset();
        emit changed();
        applySelectedAudioInput();
    }

    const RecordingChoice choice = recordingChoice(
        stringSetting(recordingCodecKey, rawValue(RecordingCodec::hevc)),
        stringSetting(recordingBitrateKey, rawValue(RecordingBitrate::medium)),
        stringSetting(audioCodecKey, QStringLiteral("aac")),
        stringSetting(containerFormatKey, rawValue(ContainerFormat::mp4)));
    const QString codecLabel = rawValue(choice.codec);
    const std::shared_ptr<platform::CaptureOutput> movieOutput = store_.movieOutput();
    const bool hasVideoConnection = movieOutput && movieOutput->videoConnection() != nullptr;
    appendLog(QStringLiteral("Recording pre-check: movieOutput=") + QLatin1String(movieOutput ? "true" : "false") +
              QStringLiteral(", videoConnection=") + QLatin1String(hasVideoConnection ? "true" : "false") +
              QStringLiteral(", codec=") + codecLabel + QStringLiteral(", container=") + rawValue(choice.container));

    std::shared_ptr<platform::CaptureDevice> device;
    if (const std::optional<CaptureDeviceInfo> selected = selectedDevice()) {
        device = captureDevice(*selected);
    }
    const std::optional<QString> prefix = stringSetting(recordingNamePrefixKey, QString());
    const std::expected<QString, CaptureEngineError> started =
        store_.startRecording(prefix, choice.codec, choice.bitrate, choice.pcmAudio, choice.container, device);
    if (!started) {
        reportActionFailure(QStringLiteral("status.recording_failed"), QStringLiteral("Recording failed: "),
                            started.error());
        return;
    }
    const QString path = localPath(*started);
    showToast(text(QStringLiteral("status.recording_started"), {QFileInfo(path).fileName()}));
    appendLog(QStringLiteral("Recording started: ") + QFileInfo(path).fileName() + QStringLiteral(" [") + codecLabel + QStringLiteral(", ") +
              rawValue(choice.bitrate) + QStringLiteral("]"));
}

}  // namespace framewell
