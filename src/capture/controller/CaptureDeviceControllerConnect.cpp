// Connecting a device: the window's one road to a running capture session,
// and the re-entries through which a deferred connect resumes.

#include "capture/CaptureDeviceDescriptions.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/controller/CaptureWindowHooks.h"
#include "capture/engine/PreviewSessionStore.h"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace framewell {

namespace {

// The studio's "camera unavailable" error, as the studio words it.
const QString studioCameraUnavailableKey = QStringLiteral("mac.inline.33645db08de6f03b");
// Every rate above this is capped for capture cards and external cameras.
constexpr int connectFrameRateCap = 60;

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isNativeCapture(const std::optional<MacPrimarySourceIdentity>& identity, const QString& uniqueID) {
    return identity && *identity == MacPrimarySourceIdentity::nativeCapture(uniqueID);
}

// The options a deferred connect resumes with: the caller's two trailing
// flags survive, the approval does not (it was spent on the first pass).
CaptureDeviceController::ConnectOptions resumedOptions(const CaptureDeviceController::ConnectOptions& deferred,
                                                       bool force, std::optional<QUuid> transitionID) {
    CaptureDeviceController::ConnectOptions options;
    options.force = force;
    options.transitionID = std::move(transitionID);
    options.switchApproved = false;
    options.isStartRetry = deferred.isStartRetry;
    options.ignoresReplayCacheBlock = deferred.ignoresReplayCacheBlock;
    return options;
}

}  // namespace

void CaptureDeviceController::connectToSelectedDevice(const QString& id, ConnectOptions options) {
    if (isTerminating() || !hasActiveCaptureLease()) {
        return;
    }
    const auto findEntry = [this](const QString& entryID) {
        return std::find_if(devices_.begin(), devices_.end(),
                            [&entryID](const CaptureDeviceInfo& info) { return info.id == entryID; });
    };
    auto found = findEntry(id);
    if (found == devices_.end()) {
        return;
    }
    const QString uid = found->uniqueID();
    const std::optional<MacPrimarySourceIdentity> confirmed = store_.confirmedPrimarySource();

    // Switching away from another confirmed source (or starting without
    // one) is the user's decision.
    if (!options.switchApproved && !isNativeCapture(confirmed, uid)) {
        pendingSwitchDevice_ = *found;
        pendingSwitchOrigin_ = confirmed;
        showDeviceSwitchAlert_ = true;
        emit changed();
        return;
    }

    const std::optional<QString> currentID = currentVideoInputID();
    if (!options.force && !store_.isExternalVideoSourceActive() && isNativeCapture(confirmed, uid) &&
        currentID == uid && store_.isRunning()) {
        return;
    }

    // Goes back to the device the session still runs, when it is listed.
    const auto revertSelection = [this] {
        const std::optional<QString> running = currentVideoInputID();
        if (!running) {
            return;
        }
        const auto entry = std::find_if(devices_.begin(), devices_.end(), [&running](const CaptureDeviceInfo& info) {
            return info.device && info.device->uniqueID == *running;
        });
        if (entry != devices_.end()) {
            setSelectedDeviceID(entry->id);
        }
    };
    if (isRecordingBusy() || store_.isFinalizingRecording()) {
        showToast(text(QStringLiteral("status.cannot_switch_recording")));
        revertSelection();
        return;
    }

    if (options.switchApproved) {
        store_.setConfirmedPrimarySource(MacPrimarySourceIdentity::nativeCapture(uid));
        setSelectedDeviceID(id);
    }

    // The director's scene uses the device: it has to give it back first.
    if (hooks_.studioHoldsDevice(uid)) {
        handOffStudioPrimaryDevice(*found, options);
        return;
    }

    // The engine answers from the devices it listed last; a device plugged in
    // since is looked up again once the engine has listed afresh, off the
    // main thread.
    if (!options.deviceListRefreshed && !captureDevice(*found)) {
        appendLog(QStringLiteral("[Connect] device not in the engine's list yet; listing again id=") + id);
        options.deviceListRefreshed = true;
        store_.refreshCaptureDevices([self = QPointer<CaptureDeviceController>(this), id, options] {
            if (CaptureDeviceController* window = self.data()) {
                window->connectToSelectedDevice(id, options);
            }
        });
        return;
    }

    // Logged once per connect, not again on the pass that resumes after the
    // audio listing.
    if (!options.audioDevicesListed) {
        const auto input = store_.currentVideoInput();
        const QString currentName =
            input && input->device() ? input->device()->localizedName() : QStringLiteral("nil");
        appendLog(QStringLiteral("[Connect] connectToSelectedDevice(id=") + id + QStringLiteral(", force=") +
                  boolText(options.force) + QStringLiteral(") — currentDev=") + currentName +
                  QStringLiteral(", isRunning=") + boolText(store_.isRunning()));
    }

    if (isConnectingDevice_) {
        appendLog(QStringLiteral("[Connect] SKIPPED — synchronous configuration already in progress"));
        return;
    }
    const QPointer<CaptureDeviceController> self(this);
    if (store_.isStopping()) {
        appendLog(QStringLiteral("[Connect] waiting for previous session stop/reset to drain before id=") + id);
        store_.enqueueAfterLifecycleDrain([self, id, options] {
            if (CaptureDeviceController* window = self.data()) {
                window->reconnectAfterLifecycleDrain(id, options);
            }
        });
        return;
    }
    if (store_.isStarting()) {
        if (currentID == uid) {
            appendLog(QStringLiteral("[Connect] SKIPPED — duplicate selection while the same session is starting"));
            return;
        }
        appendLog(QStringLiteral("[Connect] superseding in-flight session start with device id=") + id);
        store_.resetSession([self, id, options] {
            if (CaptureDeviceController* window = self.data()) {
                window->reconnectAfterSupersedingReset(id, options);
            }
        });
        return;
    }

    // Audio devices, afresh for every switch: listed off the main thread
    // before the synchronous part, which then runs on the new list.
    if (!options.audioDevicesListed) {
        options.audioDevicesListed = true;
        listAudioDevices([this, id, options, before = audioDevices_]() mutable {
            const auto sameIDs = [](const std::vector<RVAudioDeviceInfo>& a, const std::vector<RVAudioDeviceInfo>& b) {
                return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                                  [](const RVAudioDeviceInfo& x, const RVAudioDeviceInfo& y) { return x.id == y.id; });
            };
            options.audioListChanged = !sameIDs(before, audioDevices_);
            // The approval was spent on the first pass, as for every
            // resumed pass.
            options.switchApproved = false;
            connectToSelectedDevice(id, options);
        });
        return;
    }

    // The synchronous part: a second connect meanwhile is dropped.
    isConnectingDevice_ = true;
    struct ConnectingScope {
        bool& flag;
        ~ConnectingScope() { flag = false; }
    } connectingScope{isConnectingDevice_};

    found = findEntry(id);
    if (found == devices_.end()) {
        showToast(text(QStringLiteral("status.device_not_found")));
        appendLog(QStringLiteral("[Connect] FAILED — device not found id=") + id);
        return;
    }
    CaptureDeviceInfo device = *found;

    if (currentID && *currentID != uid && (store_.isRunning() || store_.session()->isRunning())) {
        // The old device's graph is drained before the new one is built.
        appendLog(QStringLiteral("[Connect] serializing device switch after old graph drain"));
        store_.resetSession([self, id, options] {
            if (CaptureDeviceController* window = self.data()) {
                window->reconnectAfterSupersedingReset(id, options);
            }
        });
        return;
    }

    const std::shared_ptr<platform::CaptureDevice> live = captureDevice(device);
    lastConfirmedExternalID_ = PreviewSessionStore::isExternalCaptureCard(live) ? id : QString();

    if (!options.force && !store_.isExternalVideoSourceActive() && currentID == uid && store_.isRunning()) {
        appendLog(QStringLiteral("[Connect] SKIP — already connected to ") + device.name);
        return;
    }

    // A new connection starts its frame-rate watch afresh.
    fpsDriftWorkItem_.cancel();
    fpsDriftWorkItem_ = {};
    sustainedFPSLowWindowCount_ = 0;
    lastSustainedFPSRepairTime_ = 0;

    if (isRecordingBusy()) {
        showToast(text(QStringLiteral("status.cannot_switch_recording")));
        revertSelection();
        return;
    }
    showToast(text(QStringLiteral("status.connecting"), {device.name}));

    // Start-up resolution and format.
    const std::vector<platform::CaptureFormatDescription> formats =
        device.device ? device.device->formats : std::vector<platform::CaptureFormatDescription>{};
    std::optional<platform::CaptureFormatDescription> candidate;
    if (device.device) {
        const std::optional<ResolutionOption> resolution =
            chooseStartupResolution(CaptureDeviceDescriptions::resolutionOptions(*device.device), device);
        if (resolution && resolution->formatIndex >= 0 &&
            static_cast<std::size_t>(resolution->formatIndex) < formats.size()) {
            candidate = formats[static_cast<std::size_t>(resolution->formatIndex)];
            selectedResolutionID_ = formatResolutionKey(resolution->width, resolution->height, resolution->formatIndex);
        }
    }
    isApplyingResolution_ = true;
    std::optional<platform::CaptureFormatDescription> dimensions = candidate;
    if (!dimensions && live) {
        dimensions = live->activeFormat();
    }
    if (dimensions && device.device) {
        const std::vector<FormatVariant> variants =
            CaptureDeviceDescriptions::availableFormats(*device.device, dimensions->width, dimensions->height);
        std::optional<FormatVariant> variant = chooseStartupFormat(variants, device, QStringLiteral("connect"));
        if (!variant && !variants.empty()) {
            variant = variants.front();
        }
        if (variant && variant->formatIndex >= 0 && static_cast<std::size_t>(variant->formatIndex) < formats.size()) {
            candidate = formats[static_cast<std::size_t>(variant->formatIndex)];
            selectedFormatVariantID_ = variant->id();
        }
    }

    store_.configureVideoDevice(live, candidate, isExactMS2130(device));
    if (currentVideoInputID() != uid) {
        isApplyingResolution_ = false;
        showToast(store_.lastError());
        appendLog(QStringLiteral("[Connect] capture graph configuration rejected; session startup skipped"));
        emit changed();
        return;
    }

    // Frame rate: the best the active format offers, capped at 60 for
    // everything but the machine's own camera.
    if (live) {
        const std::vector<int> rates = CaptureDeviceDescriptions::supportedFrameRates(live->description());
        if (!rates.empty()) {
            int rate = rates.back();
            if (!device.isCamera()) {
                rate = std::min(rate, connectFrameRateCap);
            }
            selectedFPSCandidate_ = rate;
            // A refusal leaves the device's own rate; the drift check
            // reconciles the selection later.
            (void)store_.changeFrameRate(rate, live);
        }
    }
    isApplyingResolution_ = false;
    const std::optional<platform::CaptureFormatDescription> active =
        live ? live->activeFormat() : std::optional<platform::CaptureFormatDescription>{};
    appendLog(QStringLiteral("Applied: ") + QString::number(active ? active->width : 0) + QLatin1Char('x') +
              QString::number(active ? active->height : 0) + QStringLiteral(" / ") +
              (active ? active->fourCC : QString()) + QStringLiteral(" @ ") + QString::number(selectedFPSCandidate_) +
              QStringLiteral(" FPS"));

    // USB details, learnt once the device is in use.
    if (const std::optional<USBDeviceInfo> usb = deviceManager_.usbDeviceInfo(device)) {
        device.usbInfo = usb;
        for (CaptureDeviceInfo& entry : devices_) {
            if (entry.id == device.id) {
                entry = device;
            }
        }
        appendLog(QStringLiteral("USB info: VID=") + usb->idPairText() + QStringLiteral(" locID=0x") +
                  QString::number(usb->locationID, 16) + QLatin1Char(' ') + usb->usbSpeed);
    }

    // No stored list of 4K devices yet: the coordinator's own switch stands
    // for the device's preference.
    const bool preferFourKForCurrentDevice = store_.resolution4K().enabled();
    if (preferFourKForCurrentDevice) {
        appendLog(QStringLiteral(
            "[4K Preference] recognized device; safe 1080p startup will auto-upgrade after frames settle"));
    }

    // The audio devices as listed for this connect.
    if (options.audioListChanged) {
        appendLog(QStringLiteral("Audio device list refreshed: ") + QString::number(audioDevices_.size()) +
                  QStringLiteral(" devices"));
    }

    std::optional<RVAudioDeviceInfo> chosenAudio;
    if (const std::optional<RVAudioDeviceInfo> paired = deviceManager_.findPairedAudioDevice(device, audioDevices_)) {
        const auto listed = std::find_if(audioDevices_.begin(), audioDevices_.end(),
                                         [&paired](const RVAudioDeviceInfo& info) { return info.id == paired->id; });
        if (listed != audioDevices_.end()) {
            chosenAudio = *listed;
            appendLog(QStringLiteral("Auto-matched audio device: ") + listed->name + QStringLiteral(" (uid=") +
                      listed->id + QLatin1Char(')'));
        }
    }
    const ChipFamily chipFamily = detectCaptureChipFamily(
        device.usbInfo, uid, device.device ? std::optional<QString>(device.device->modelID) : std::nullopt);

    // Audio route.
    const bool audioEnabled = boolSetting(audioCaptureEnabledKey, true);
    const std::shared_ptr<platform::CaptureDeviceInput> videoInput = store_.currentVideoInput();
    const bool deviceHasAudio =
        live && (live->hasMediaType(platform::CaptureMediaType::audio) ||
                 live->hasMediaType(platform::CaptureMediaType::muxed));
    const bool carriesOwnAudio =
        deviceHasAudio || (videoInput && (videoInput->hasPort(platform::CaptureMediaType::audio) ||
                                          videoInput->hasPort(platform::CaptureMediaType::muxed)));
    const bool embeddedRoute = carriesOwnAudio && isExactMS2130(device) && audioEnabled;
    if (embeddedRoute) {
        appendLog(QStringLiteral("[Audio Route] exact 345F:2130 publishes embedded audio; using the UVC-owned port "
                                 "instead of unstable standalone UAC"));
    }
    const bool defersAttach = !embeddedRoute && chosenAudio && PreviewSessionStore::isExternalCaptureCard(live) &&
                              audioEnabled && !store_.isRecordingActive();

    if (embeddedRoute) {
        setSelectedAudioDeviceID(QStringLiteral("embedded"));
    } else if (chosenAudio) {
        setSelectedAudioDeviceID(chosenAudio->id);
        if (defersAttach) {
            deferredAudioAttachDeviceID_ = chosenAudio->id;
        }
    } else if (!deviceHasAudio) {
        setSelectedAudioDeviceID(QStringLiteral("none"));
        deferredAudioAttachDeviceID_.reset();
    } else {
        setSelectedAudioDeviceID(QStringLiteral("none"));
        appendLog(QStringLiteral("Video device has embedded audio: ") + device.name);
    }

    if (defersAttach && deferredAudioAttachDeviceID_) {
        // The attach waits until the video rate has settled after the start.
        appendLog(QStringLiteral("[Audio Startup] defer USB audio attach until FPS settles: ") +
                  *deferredAudioAttachDeviceID_);
    } else {
        const bool wantsPassthrough = device.isCaptureCard() && audioEnabled && !boolSetting(audioMutedKey, false);
        attachAudioDevice(audioEnabled && !embeddedRoute && chosenAudio ? chosenAudio->id : QString(),
                          wantsPassthrough);
        if (chosenAudio && !embeddedRoute) {
            if (store_.authorizationStatus(platform::CaptureMediaType::audio) ==
                platform::CaptureAuthorizationStatus::authorized) {
                defaults_.set(lastActiveAudioDeviceIDKey, chosenAudio->id);
                appendLog(QStringLiteral("[Audio Startup] attached fresh device before session start: ") +
                          chosenAudio->name);
            } else {
                appendLog(QStringLiteral(
                    "[Audio Startup] pre-start audio attach skipped until microphone permission is authorized"));
            }
        }
    }

    // The system's default input may stand in for a card whose own audio
    // endpoint is published late; look again shortly.
    if (!embeddedRoute && device.isCaptureCard() && chosenAudio) {
        const std::optional<RVAudioDeviceInfo> systemDefault =
            deviceManager_.findPairedAudioDevice(std::nullopt, audioDevices_);
        if (systemDefault && systemDefault->id == chosenAudio->id) {
            appendLog(QStringLiteral("Audio matched to system default ") + chosenAudio->name +
                      QStringLiteral(" (CMIO may be slow), scheduling retry in 2s"));
            after(2.0, [this, videoID = device.id, count = static_cast<int>(audioDevices_.size()),
                        matched = chosenAudio->id, defaultID = systemDefault->id, defaultName = systemDefault->name,
                        candidate] { retryAudioMatch(videoID, count, matched, defaultID, defaultName, candidate); });
        }
    }

    bool deferredFourK = false;
    if (preferFourKForCurrentDevice && deferredAudioAttachDeviceID_) {
        // The session starts on the safe 1080p format; the upgrade waits
        // until the audio attach has proven the baseline.
        store_.setDeferAutomaticFourKForNextSession(true);
        deferredFourK = true;
    }

    StartContext context;
    context.device = std::make_shared<const CaptureDeviceInfo>(device);
    context.isStartRetry = options.isStartRetry;
    context.ignoresReplayCacheBlock = options.ignoresReplayCacheBlock;
    context.startupFormat = candidate;
    context.deferredFourK = deferredFourK;
    context.chipFamily = chipFamily;
    emit changed();
    store_.startSession(
        [self, id] {
            if (CaptureDeviceController* window = self.data()) {
                window->handleSlowSessionStart(id);
            }
        },
        [self, context](bool running) {
            if (CaptureDeviceController* window = self.data()) {
                window->handleSessionStartCompletion(running, context);
            }
        });
}

void CaptureDeviceController::confirmDeviceSwitch() {
    const std::optional<CaptureDeviceInfo> device = std::exchange(pendingSwitchDevice_, std::nullopt);
    const std::optional<MacPrimarySourceIdentity> origin = pendingSwitchOrigin_;
    showDeviceSwitchAlert_ = false;
    emit changed();
    // The question is stale once the window lost its lease or another
    // source was confirmed while it was shown.
    if (!device || !hasActiveCaptureLease() || store_.confirmedPrimarySource() != origin) {
        return;
    }
    ConnectOptions options;
    options.switchApproved = true;
    connectToSelectedDevice(device->id, options);
}

void CaptureDeviceController::cancelDeviceSwitch() {
    pendingSwitchDevice_.reset();
    showDeviceSwitchAlert_ = false;
    emit changed();
}

bool CaptureDeviceController::isCurrentVideoInput(const CaptureDeviceInfo& device) const {
    const std::optional<QString> current = currentVideoInputID();
    return current && device.device && *current == device.device->uniqueID;
}

void CaptureDeviceController::handOffStudioPrimaryDevice(const CaptureDeviceInfo& device, ConnectOptions options) {
    const QPointer<CaptureDeviceController> self(this);
    hooks_.switchPrimaryCaptureDevice(device, options.transitionID, [self, device, options](bool switched) {
        CaptureDeviceController* window = self.data();
        if (!window) {
            return;
        }
        if (window->selectedDeviceID_ == device.id && window->hasActiveCaptureLease()) {
            if (switched) {
                window->connectToSelectedDevice(device.id, resumedOptions(options, options.force, options.transitionID));
            } else {
                window->showToast(window->text(studioCameraUnavailableKey));
            }
        }
        window->hooks_.finishPrimarySourceTransition(options.transitionID);
    });
}

void CaptureDeviceController::reconnectAfterLifecycleDrain(const QString& id, ConnectOptions options) {
    if (selectedDeviceID_ != id) {
        return;
    }
    connectToSelectedDevice(id, resumedOptions(options, options.force, std::nullopt));
}

void CaptureDeviceController::reconnectAfterSupersedingReset(const QString& id, ConnectOptions options) {
    if (selectedDeviceID_ != id) {
        return;
    }
    connectToSelectedDevice(id, resumedOptions(options, true, std::nullopt));
}

}  // namespace framewell
