// USB arrival and removal of capture devices, and the late USB audio
// endpoint.
//
// Removal of the captured card ends a running recording (it is finished
// with what was captured and published as usual), tears the capture path
// down in a fixed order (the picture first, then audio, then the session)
// and tells the user.
// Arrival is debounced and decided a second later: the confirmed card is
// recovered with a health check, another capture card is proposed in the
// single workspace. A card's USB audio endpoint often appears after its
// video; it is matched to the running video and handed to the verified USB
// audio attach, never by restarting the video.

#include "capture/CaptureDeviceManager.h"
#include "capture/ChipFamily.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/controller/CaptureWindowHooks.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/preview/PreviewNSView.h"
#include "platform/capture/CaptureBackend.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureDeviceInput.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

constexpr double arrivalDebounceSeconds = 3.0;
constexpr double connectedDecisionDelaySeconds = 1.0;
constexpr double lateUACReconcileDelaySeconds = 0.35;
constexpr double postReconnectHealthCheckSeconds = 8.0;
constexpr double replayResumeDelaySeconds = 1.0;
constexpr double minimumHealthyFPS = 1.0;

const QString embeddedAudioID = QStringLiteral("embedded");

// The device type as the capture log has always printed it.
QString deviceTypeText(const platform::CaptureDeviceDescription& device) {
    return device.deviceType == platform::CaptureDeviceType::builtInCamera
               ? QStringLiteral("AVCaptureDeviceTypeBuiltInWideAngleCamera")
               : QStringLiteral("AVCaptureDeviceTypeExternal");
}

// A notification for a device without any video format is the card's audio
// endpoint (or another audio-only device).
bool isAudioOnly(const platform::CaptureDeviceDescription& device) {
    return device.formats.empty();
}

bool isNativeCapture(const std::optional<MacPrimarySourceIdentity>& source, const QString& uniqueID) {
    return source && source->kind == MacPrimarySourceIdentity::Kind::nativeCapture &&
           source->identifier == uniqueID;
}

int roundedFrameRate(const std::optional<double>& rate) {
    return rate && std::isfinite(*rate) ? static_cast<int>(std::lround(*rate)) : 0;
}

}  // namespace

void CaptureDeviceController::handleCaptureDeviceDisconnected(const platform::CaptureDeviceDescription& device) {
    if (!hasActiveCaptureLease()) {
        return;
    }
    appendLog(QStringLiteral("[USB] Device disconnected: ") + device.name + QStringLiteral(" (uid=") +
              device.uniqueID + QStringLiteral(", modelID=") + device.modelID + QStringLiteral(", type=") +
              deviceTypeText(device) + QLatin1Char(')'));

    const std::optional<MacPrimarySourceIdentity>& confirmed = store_.confirmedPrimarySource();
    const bool confirmedIsOther = confirmed && confirmed->kind == MacPrimarySourceIdentity::Kind::nativeCapture &&
                                  confirmed->identifier != device.uniqueID;
    const std::optional<QString> current = currentVideoInputID();
    if (store_.isExternalVideoSourceActive() || confirmedIsOther || !current || *current != device.uniqueID) {
        appendLog(QStringLiteral("Non-current device disconnected, ignored"));
        return;
    }

    const bool wasRecording = isRecordingBusy();
    const bool wasReplay = store_.isReplayBuffering();

    // No more frames will come: the recording ends now, with what it has, and
    // is published like any other; the session of the gone card is let go
    // once the recording no longer needs it.
    if (wasRecording) {
        appendLog(QStringLiteral("[USB] Recorded device removed — stopping the recording"));
        QPointer<CaptureDeviceController> weakSelf(this);
        store_.stopRecording([weakSelf] {
            CaptureDeviceController* window = weakSelf.data();
            if (window && window->store_.deviceDisconnected() && !window->isRecordingBusy()) {
                window->store_.resetSession();
            }
        });
    }

    // The picture goes first so nothing shows a frozen frame of a card that
    // is gone.
    store_.endGameSession();
    store_.setDeviceDisconnected(true);
    store_.setDisconnectedDeviceName(device.name);
    store_.advanceConnectionGeneration();
    store_.clearLiveFrame();
    hooks_.clearStudioExternalEpoch();
    if (PreviewNSView* view = store_.previewView()) {
        view->clearForDeviceLoss();
    }
    if (hooks_.isGameMode()) {
        hooks_.toggleGameMode();
    }
    store_.stopAudioPassthrough(true, false);
    if (!wasRecording && !store_.isRecordingActive()) {
        store_.resetSession();
    }
    if (store_.isReplayBuffering()) {
        store_.stopReplayBuffer();
    }
    emit changed();

    if (wasRecording) {
        showToast(text(QStringLiteral("device.disconnected_recording_stopped"), {device.name}));
        return;
    }
    QString message = text(QStringLiteral("device.disconnected")) + QStringLiteral("「") + device.name +
                      QStringLiteral("」");
    if (wasReplay) {
        message += QStringLiteral("，") + text(QStringLiteral("device.disconnected_replay"));
    }
    showToast(message);
}

void CaptureDeviceController::handleCaptureDeviceConnected(const platform::CaptureDeviceDescription& device) {
    if (!hasActiveCaptureLease()) {
        return;
    }
    appendLog(QStringLiteral("[USB] Device connected: ") + device.name + QStringLiteral(" (uid=") + device.uniqueID +
              QLatin1Char(')'));

    if (isAudioOnly(device)) {
        appendLog(QStringLiteral(
            "[USB] Audio-only device notification received — reconciling late UAC without restarting video"));
        scheduleUVCPublicationRetry(QStringLiteral("audio-notification"));
        after(lateUACReconcileDelaySeconds, [this, device] { reconcileLateUACNotification(device); });
        return;
    }

    if (isRecordingBusy()) {
        showToast(text(QStringLiteral("status.device_reconnected_recording")));
        appendLog(QStringLiteral("[USB] Skipped device reconfiguration during recording"));
        return;
    }

    const double now = secondsNow();
    if (lastReconnectTime_ && now - *lastReconnectTime_ <= arrivalDebounceSeconds) {
        appendLog(QStringLiteral("[USB] Reconnect debounced (too frequent, <3s)"));
        return;
    }
    lastReconnectTime_ = now;
    showToast(text(QStringLiteral("status.device_reconnected"), {device.name}));
    after(connectedDecisionDelaySeconds, [this, device] { handleConnectedCaptureDevice(device); });
}

void CaptureDeviceController::handleConnectedCaptureDevice(const platform::CaptureDeviceDescription& device) {
    if (!hasActiveCaptureLease() || isRecordingBusy()) {
        return;
    }
    if (hardReconnectInProgress_) {
        appendLog(QStringLiteral("[USB] Connected notification ignored — bounded hard reconnect owns device selection"));
        return;
    }

    listVideoInventory([this, device](VideoInventoryListing listing) {
        // The same guards again: the listing took a while.
        if (!hasActiveCaptureLease() || isRecordingBusy() || hardReconnectInProgress_) {
            return;
        }
        storeInventory(std::move(listing.inventory));
        concludeConnectedCaptureDevice(device);
    });
}

void CaptureDeviceController::concludeConnectedCaptureDevice(const platform::CaptureDeviceDescription& device) {
    const auto found = std::find_if(devices_.begin(), devices_.end(), [&device](const CaptureDeviceInfo& info) {
        return info.uniqueID() == device.uniqueID;
    });
    if (found == devices_.end()) {
        appendLog(QStringLiteral("Device not found in list after delay, ignored"));
        return;
    }
    const CaptureDeviceInfo entry = *found;
    if (entry.isCamera()) {
        appendLog(QStringLiteral("Built-in camera notification, ignored"));
        return;
    }
    if (!isCaptureCardEntry(entry)) {
        appendLog(QStringLiteral("Non-capture-card device ignored (") + deviceTypeText(device) + QLatin1Char(')'));
        return;
    }

    const std::optional<MacPrimarySourceIdentity> confirmed = store_.confirmedPrimarySource();
    const bool isConfirmedCard = isNativeCapture(confirmed, device.uniqueID);
    if (!store_.isExternalVideoSourceActive() && isConfirmedCard) {
        store_.setDeviceDisconnected(false);
        lastConfirmedExternalID_ = entry.id;
        setSelectedDeviceID(entry.id);
        ConnectOptions options;
        options.force = true;
        connectToSelectedDevice(entry.id, options);
        appendLog(QStringLiteral("Recovered the confirmed capture endpoint: ") + entry.name);
        after(postReconnectHealthCheckSeconds, [this, entry] { checkPostReconnectStream(entry); });
        if (stringSetting(recordingModeKey, QStringLiteral("fullRecording")) == QLatin1String("silentReplay") &&
            store_.settings().isReplayEnabled && !store_.isReplayBuffering()) {
            after(replayResumeDelaySeconds, [this] { resumeReplayAfterConnect(); });
        }
        emit changed();
        return;
    }

    if (hooks_.isSingleWorkspace() && !isConfirmedCard) {
        // The user decides whether the single workspace switches to it.
        pendingSwitchDevice_ = entry;
        pendingSwitchOrigin_ = confirmed;
        showDeviceSwitchAlert_ = true;
        appendLog(QStringLiteral("New capture endpoint recommended for confirmed Single switch: ") + entry.name);
        emit changed();
        return;
    }
    appendLog(QStringLiteral("New capture endpoint available for manual scene selection"));
}

void CaptureDeviceController::checkPostReconnectStream(const CaptureDeviceInfo& entry) {
    if (!hasActiveCaptureLease() || selectedDeviceID_ != entry.id || isRecordingBusy()) {
        return;
    }
    const bool live = store_.hasLiveFrame();
    const double fps = store_.measuredFPS();
    const QString evidence = QStringLiteral("(hasLiveFrame=") + QLatin1String(live ? "true" : "false") +
                             QStringLiteral(" measuredFPS=") + QString::asprintf("%.1f", fps) + QLatin1Char(')');
    if (live && std::isfinite(fps) && fps >= minimumHealthyFPS) {
        appendLog(QStringLiteral("[USB] Post-reconnect stream healthy ") + evidence + QStringLiteral(" — no reset"));
        return;
    }
    appendLog(QStringLiteral("[USB] Post-reconnect stream unavailable ") + evidence +
              QStringLiteral(" → hard reconnect"));
    requestHardReconnect(entry.id, QStringLiteral("post-usb-reconnect-low-fps"));
}

void CaptureDeviceController::resumeReplayAfterConnect() {
    if (!hasActiveCaptureLease() || !store_.isRunning()) {
        return;
    }
    store_.startReplayBuffer();
    appendLog(QStringLiteral("Auto-resumed replay buffer after device connect"));
}

void CaptureDeviceController::reconcileLateUACNotification(const platform::CaptureDeviceDescription& audioDevice) {
    if (!hasActiveCaptureLease()) {
        return;
    }
    reconcileLateUAC(audioDevice.uniqueID);
}

void CaptureDeviceController::reconcileLateUAC(const QString& trigger, bool audioListed) {
    if (store_.isExternalVideoSourceActive() || !hasActiveCaptureLease() ||
        !boolSetting(audioCaptureEnabledKey, true) ||
        store_.authorizationStatus(platform::CaptureMediaType::audio) !=
            platform::CaptureAuthorizationStatus::authorized ||
        isRecordingBusy() || !store_.isRunning() || !store_.hasFreshVideoSignal()) {
        return;
    }
    const std::optional<CaptureDeviceInfo> selected = selectedDevice();
    if (!selected || !selected->isCaptureCard()) {
        return;
    }
    const std::shared_ptr<platform::CaptureDeviceInput> input = store_.currentVideoInput();
    const std::shared_ptr<platform::CaptureDevice> videoDevice = input ? input->device() : nullptr;
    if (!videoDevice || videoDevice->uniqueID() != selected->uniqueID()) {
        return;
    }
    if (!isFourKStateQuiet()) {
        appendLog(QStringLiteral("[Audio Startup] late UAC deferred while 4K transaction/state is active trigger=") +
                  trigger);
        return;
    }
    if (selectedAudioDeviceID_ == embeddedAudioID && store_.isEmbeddedAudio() && store_.hasReceivedAudioSample()) {
        appendLog(
            QStringLiteral("[Audio Startup] ignored late standalone UAC because embedded audio is healthy trigger=") +
            trigger);
        return;
    }

    // The new endpoint is matched against a fresh list; the checks above are
    // made again once it has arrived.
    if (!audioListed) {
        listAudioDevices([this, trigger] { reconcileLateUAC(trigger, true); });
        return;
    }
    const std::optional<RVAudioDeviceInfo> match = deviceManager_.findPairedAudioDevice(selected, audioDevices_);
    if (!match) {
        appendLog(QStringLiteral("[Audio Startup] late UAC notification had no match for active video trigger=") +
                  trigger);
        return;
    }
    if (match->id == selectedAudioDeviceID_ && store_.hasReceivedAudioSample()) {
        appendLog(QStringLiteral("[Audio Startup] late UAC already delivering samples: ") + match->name);
        return;
    }

    int baselineFPS = roundedFrameRate(configuredFrameRate(*videoDevice));
    if (selectedFPSCandidate_ > 0) {
        baselineFPS = selectedFPSCandidate_;
    }
    const ChipFamily chipFamily = detectCaptureChipFamily(
        selected->usbInfo, videoDevice->uniqueID(),
        selected->device ? std::optional<QString>(selected->device->modelID) : std::nullopt);
    const double sessionStart = store_.sessionStartTime();

    const std::optional<CaptureLateAudioBaselinePending> claim =
        store_.isDeferredStartupBaselineDue(videoDevice->uniqueID(), sessionStart);
    if (!claim) {
        appendLog(QStringLiteral("[Audio Startup] late UAC baseline claim became stale trigger=") + trigger);
        return;
    }

    setSelectedAudioDeviceID(match->id);
    deferredAudioAttachDeviceID_ = match->id;
    appendLog(QStringLiteral("[Audio Startup] matched late UAC ") + match->name + QStringLiteral("; preserving ") +
              QString::number(baselineFPS) + QStringLiteral("fps video baseline"));
    emit changed();

    AttachContext context;
    context.videoDeviceID = selected->id;
    context.videoDevice = videoDevice;
    context.audioID = match->id;
    context.chipFamily = chipFamily;
    context.baselineFPS = baselineFPS;
    context.baselineFormat = videoDevice->activeFormat();
    context.isExact = isExactDevice(*selected);
    context.sessionStart = sessionStart;
    context.claim = claim;
    context.attempt = 0;

    // Whatever ends here, the claim taken above is settled: a pending claim
    // would hold back every 4K switch of the session.
    if (hasActiveCaptureLease() && isAttachCurrent(context)) {
        attachUSBAudioAfterFreshVideo(std::move(context));
        return;
    }
    store_.resolveLateAudioBaseline(claim->videoDeviceID, false, claim->sessionStart);
}

void CaptureDeviceController::retryAudioMatch(const QString& videoDeviceID, int knownAudioDeviceCount,
                                              const std::optional<QString>& matchedAudioID,
                                              const QString& systemDefaultID, const QString& systemDefaultName,
                                              const std::optional<platform::CaptureFormatDescription>& startupFormat) {
    if (selectedDeviceID_ != videoDeviceID || store_.isRecordingActive()) {
        return;
    }
    listAudioDevices([this, videoDeviceID, knownAudioDeviceCount, matchedAudioID, systemDefaultID, systemDefaultName,
                      startupFormat] {
        if (selectedDeviceID_ != videoDeviceID || store_.isRecordingActive()) {
            return;
        }
        matchRetriedAudio(videoDeviceID, knownAudioDeviceCount, matchedAudioID, systemDefaultID, systemDefaultName,
                          startupFormat);
    });
}

void CaptureDeviceController::matchRetriedAudio(const QString& videoDeviceID, int knownAudioDeviceCount,
                                                const std::optional<QString>& matchedAudioID,
                                                const QString& systemDefaultID, const QString& systemDefaultName,
                                                const std::optional<platform::CaptureFormatDescription>& startupFormat) {
    if (static_cast<qsizetype>(audioDevices_.size()) <= knownAudioDeviceCount) {
        return;  // nothing new was published
    }

    const auto video = std::find_if(devices_.begin(), devices_.end(),
                                    [&videoDeviceID](const CaptureDeviceInfo& info) { return info.id == videoDeviceID; });
    if (video == devices_.end()) {
        return;
    }
    const std::optional<RVAudioDeviceInfo> match = deviceManager_.findPairedAudioDevice(*video, audioDevices_);
    if (!match || match->id == matchedAudioID || match->id == systemDefaultID) {
        return;
    }

    if (store_.isRunning()) {
        deferredAudioAttachDeviceID_ = match->id;
    }
    setSelectedAudioDeviceID(match->id);
    appendLog(QStringLiteral("Audio retry matched: ") + match->name + QStringLiteral(" (was: ") + systemDefaultName +
              QLatin1Char(')'));
    emit changed();

    if (!store_.isRunning() || deferredAudioAttachDeviceID_ != match->id) {
        return;
    }
    AttachContext context;
    context.videoDeviceID = video->id;
    context.videoDevice = captureDevice(*video);
    context.audioID = match->id;
    context.chipFamily = detectCaptureChipFamily(
        video->usbInfo, video->uniqueID(), video->device ? std::optional<QString>(video->device->modelID) : std::nullopt);
    context.baselineFPS = selectedFPSCandidate_;
    context.baselineFormat = startupFormat;
    context.isExact = isExactDevice(*video);
    context.sessionStart = store_.sessionStartTime();
    context.attempt = 0;
    if (!hasActiveCaptureLease() || !isAttachCurrent(context)) {
        return;
    }
    attachUSBAudioAfterFreshVideo(std::move(context));
}

}  // namespace framewell
