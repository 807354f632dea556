// The window's audio input: the selection reconciled with each new list of
// audio devices, and the selection turned into one attach on the engine.

#include "capture/CaptureDeviceManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/UserDefaults.h"

#include <algorithm>

namespace framewell {

namespace {

const QString noAudio = QStringLiteral("none");
const QString embeddedAudio = QStringLiteral("embedded");

bool isSpecialAudioID(const QString& id) {
    return id == noAudio || id == embeddedAudio;
}

}  // namespace

void CaptureDeviceController::setSelectedAudioDeviceID(const QString& id) {
    if (selectedAudioDeviceID_ == id) {
        return;
    }
    selectedAudioDeviceID_ = id;
    programmaticAudioSelectionID_.reset();
    emit changed();
}

bool CaptureDeviceController::isProgrammaticAudioSelection() const {
    return programmaticAudioSelectionID_ && *programmaticAudioSelectionID_ == selectedAudioDeviceID_;
}

void CaptureDeviceController::selectAudioDeviceProgrammatically(const QString& id) {
    // Marked before the change is published, so an observer of changed()
    // already reads the mark.
    programmaticAudioSelectionID_ = id;
    if (selectedAudioDeviceID_ != id) {
        selectedAudioDeviceID_ = id;
        emit changed();
    }
}

bool CaptureDeviceController::isListedAudioDevice(const QString& id) const {
    return std::any_of(audioDevices_.begin(), audioDevices_.end(),
                       [&id](const RVAudioDeviceInfo& device) { return device.id == id; });
}

std::optional<QString> CaptureDeviceController::pairedAudioDeviceID() const {
    const std::optional<CaptureDeviceInfo> video = selectedDevice();
    if (!video) {
        return std::nullopt;
    }
    const std::optional<RVAudioDeviceInfo> paired = deviceManager_.findPairedAudioDevice(video, audioDevices_);
    return paired ? std::optional<QString>(paired->id) : std::nullopt;
}

void CaptureDeviceController::listAudioDevices(std::function<void()> done) {
    if (done) {
        audioListing_.whenSettled(std::move(done));
    }
    // The sound server may be slow or hung; it is never asked on the main
    // thread.
    const std::uint64_t listing = audioListing_.begin();
    listOffMainThread([this, listing](const CaptureDeviceManager& manager) -> std::function<void()> {
        return [this, listing, listed = manager.discoverAudioDevices()]() mutable {
            applyAudioListing(listing, std::move(listed));
        };
    });
}

void CaptureDeviceController::applyAudioListing(std::uint64_t listing, std::vector<RVAudioDeviceInfo> listed) {
    // A newer listing was asked for after this one: it follows and decides.
    if (!audioListing_.settle(listing)) {
        return;
    }
    if (hasActiveCaptureLease()) {
        audioDevices_ = std::move(listed);
        emit changed();
    }
    for (const std::function<void()>& done : audioListing_.takeWaiting()) {
        done();
    }
}

void CaptureDeviceController::refreshAudioDevices(bool reconcileSelection) {
    if (!hasActiveCaptureLease()) {
        return;
    }
    listAudioDevices([this, reconcileSelection] {
        if (hasActiveCaptureLease()) {
            reconcileAudioSelection(reconcileSelection);
        }
    });
}

void CaptureDeviceController::reconcileAudioSelection(bool reconcileSelection) {
    appendLog(QStringLiteral("Found ") + QString::number(audioDevices_.size()) + QStringLiteral(" audio devices"));

    if (!reconcileSelection) {
        // Only an endpoint whose attach waits and that has gone is remapped.
        if (!deferredAudioAttachDeviceID_ || isListedAudioDevice(*deferredAudioAttachDeviceID_)) {
            return;
        }
        const QString remapped = pairedAudioDeviceID().value_or(noAudio);
        deferredAudioAttachDeviceID_ = remapped;
        selectAudioDeviceProgrammatically(remapped);
        appendLog(QStringLiteral("[Permissions] deferred audio endpoint remapped after enumeration: ") + remapped);
        emit changed();
        return;
    }

    // A single-workspace restore under way keeps its saved device even while
    // it is not plugged in: the attach waits for it.
    if (pendingSingleWorkspaceRestore_ && singleWorkspaceAudioSelectionID_ &&
        !isSpecialAudioID(*singleWorkspaceAudioSelectionID_)) {
        const QString saved = *singleWorkspaceAudioSelectionID_;
        selectAudioDeviceProgrammatically(saved);
        if (!isListedAudioDevice(saved)) {
            deferredAudioAttachDeviceID_ = saved;
            appendLog(QStringLiteral("[Workspace] preserved unavailable saved Single audio during enumeration: ") +
                      saved);
            emit changed();
            return;
        }
    }

    if (selectedAudioDeviceID_ == noAudio) {
        if (const std::optional<QString> paired = pairedAudioDeviceID()) {
            selectAudioDeviceProgrammatically(*paired);
        }
    } else if (selectedAudioDeviceID_ != embeddedAudio && !isListedAudioDevice(selectedAudioDeviceID_)) {
        selectAudioDeviceProgrammatically(pairedAudioDeviceID().value_or(noAudio));
    }

    if (store_.isStarting()) {
        // The start attaches what is queued once it has completed.
        const std::optional<CaptureDeviceInfo> video = selectedDevice();
        if (!(video && video->isCamera()) && boolSetting(audioCaptureEnabledKey, true)) {
            deferredAudioAttachDeviceID_ = selectedAudioDeviceID_;
            emit changed();
        }
        appendLog(QStringLiteral("[Audio Startup] device refresh updated selection without mutating a starting session"));
        return;
    }
    applySelectedAudioInput();
}

void CaptureDeviceController::applySelectedAudioInput(bool announce) {
    // A phone or link source owns the audio.
    if (store_.isExternalVideoSourceActive() || !hasActiveCaptureLease()) {
        return;
    }
    const platform::CaptureAuthorizationStatus status = store_.authorizationStatus(platform::CaptureMediaType::audio);
    if (status != platform::CaptureAuthorizationStatus::authorized) {
        if (micAuthStatus_ != status) {
            micAuthStatus_ = status;
            emit changed();
        }
        if (announce) {
            appendLog(QStringLiteral("Audio device skipped: mic not authorized (") +
                      QString::number(static_cast<int>(status)) + QStringLiteral(") — opening permission center"));
            emit permissionCenterRequested();
        }
        return;
    }

    const bool audioEnabled = boolSetting(audioCaptureEnabledKey, true);
    const auto entry = std::find_if(audioDevices_.begin(), audioDevices_.end(), [this](const RVAudioDeviceInfo& device) {
        return device.id == selectedAudioDeviceID_;
    });
    const std::optional<RVAudioDeviceInfo> selectedEntry =
        entry != audioDevices_.end() ? std::optional<RVAudioDeviceInfo>(*entry) : std::nullopt;
    const QString chosenID =
        audioEnabled && !isSpecialAudioID(selectedAudioDeviceID_) && selectedEntry ? selectedEntry->id : QString();
    const std::optional<CaptureDeviceInfo> video = selectedDevice();
    const bool isCamera = video && video->isCamera();

    if (store_.isStarting()) {
        if (!isCamera && audioEnabled) {
            deferredAudioAttachDeviceID_ = selectedAudioDeviceID_;
            emit changed();
        }
        appendLog(QStringLiteral("[Audio Startup] audio selection queued until session start completes"));
        return;
    }

    // A camera's microphone is never played through.
    const bool wanted = !isCamera && audioEnabled;
    attachAudioDevice(chosenID, wanted && !boolSetting(audioMutedKey, false));

    if (!announce) {
        return;
    }
    if (!audioEnabled) {
        showToast(text(QStringLiteral("status.audio_off")));
        appendLog(QStringLiteral("Audio capture disabled"));
    } else if (selectedAudioDeviceID_ == embeddedAudio && store_.isEmbeddedAudio()) {
        showToast(text(QStringLiteral("audio.embedded")));
        appendLog(QStringLiteral("Audio input changed: embedded audio from current video device"));
    } else if (selectedEntry) {
        defaults_.set(lastActiveAudioDeviceIDKey, selectedEntry->id);
        showToast(text(QStringLiteral("status.audio_device"), {selectedEntry->name}));
        appendLog(QStringLiteral("Audio input changed: ") + selectedEntry->name);
    } else {
        showToast(text(QStringLiteral("status.audio_input_off")));
        appendLog(QStringLiteral("Audio input disabled"));
    }
}

}  // namespace framewell
