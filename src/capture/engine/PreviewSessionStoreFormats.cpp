// Format and frame-rate changes on the configured device, without rebuilding
// the capture graph: the user's frame-rate change, explicit format choices
// (the 4K upgrade, its rollback and restore, the sidebar), the queued form of
// those on the lifecycle queue, and the repairs that keep the output
// connections on the device's rate.

#include "capture/engine/PreviewSessionStore.h"

#include "platform/MainThread.h"
#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureSessionPreset.h"

#include <cmath>
#include <limits>

namespace framewell {

namespace {

// Error codes of format changes in the "RavikFramewell" domain.
constexpr int formatChangeWhileRecordingCode = 20;
constexpr int frameRateChangeWhileRecordingCode = 21;
constexpr int noSafeDurationCode = 22;
constexpr int fourKPresetRefusedCode = 23;
constexpr int lifecycleTransitionCode = 27;

// A requested rate belongs to a range when it lies within this many frames
// per second of the range's limits (59.94 asks for a 60-only range).
constexpr double rangeMatchTolerance = 0.5;

// The studio's text for its "capture is busy" error.
constexpr const char* captureBusyKey = "mac.inline.9bac194ea909a931";

bool rateWithinRange(const platform::CaptureFrameRateRange& range, double rate) {
    return rate >= range.minFrameRate - rangeMatchTolerance && rate <= range.maxFrameRate + rangeMatchTolerance;
}

bool offersRate(const platform::CaptureFormatDescription& format, double rate) {
    for (const auto& range : format.frameRateRanges) {
        if (rateWithinRange(range, rate)) {
            return true;
        }
    }
    return false;
}

bool isBelowFourK(const platform::CaptureFormatDescription& format) {
    return format.width < 3840 || format.height < 2160;
}

QString connectionRateText(platform::CaptureFrameDuration duration) {
    if (duration.isValid() && duration.seconds() > 0) {
        return QString::number(1.0 / duration.seconds(), 'f', 3);
    }
    return QStringLiteral("unlimited");
}

QString sizeText(std::int32_t width, std::int32_t height) {
    return QString::number(width) + QLatin1Char('x') + QString::number(height);
}

}  // namespace

// ---- Shared routines ----

std::optional<platform::CaptureFrameDuration> PreviewSessionStore::frameDurationForRate(
    const std::vector<platform::CaptureFrameRateRange>& ranges, double rate) {
    return EngineFormatRepair::frameDurationForRate(ranges, rate);
}

bool PreviewSessionStore::connectionRatesDeviate(const std::vector<std::optional<double>>& rates, double rate) {
    return EngineFormatRepair::connectionRatesDeviate(rates, rate);
}

std::expected<void, CaptureEngineError> PreviewSessionStore::pinOutputConnectionFrameDuration(
    platform::CaptureFrameDuration duration) {
    return formatRepair_->pinConnections(duration);
}

std::expected<void, CaptureEngineError> PreviewSessionStore::setDeviceFrameDuration(
    platform::CaptureFrameDuration duration, platform::CaptureDevice& device) {
    if (const auto caught = platform::ObjCExceptionCatcher::catchExceptionIn([&] {
            device.setActiveVideoMinFrameDuration(duration);
            device.setActiveVideoMaxFrameDuration(duration);
        })) {
        return std::unexpected(CaptureEngineError::fromException(*caught));
    }
    if (stabilizesStandaloneUACOutputTiming_) {
        return pinOutputConnectionFrameDuration(duration);
    }
    return {};
}

void PreviewSessionStore::resetNegotiatedFormatVerification() {
    // Takes only the verification lock, never the graph lock, so the
    // lifecycle may call it from either thread with or without the graph
    // lock held (but never while holding the verification lock itself).
    std::lock_guard lock(fourKVerificationLock_);
    negotiatedFormatVerifier_.reset();
    latestNegotiatedFormatReport_ = FourKVerificationReport{};
}

void PreviewSessionStore::applyDeviceFormatAndFrameDuration(platform::CaptureDevice& device,
                                                            const platform::CaptureFormatDescription& format,
                                                            platform::CaptureFrameDuration duration,
                                                            bool useFormatMaximum) {
    device.setActiveFormat(format);
    if (useFormatMaximum) {
        const platform::CaptureFrameRateRange* fastest = nullptr;
        for (const auto& range : format.frameRateRanges) {
            if (!fastest || range.maxFrameRate > fastest->maxFrameRate) {
                fastest = &range;
            }
        }
        if (fastest) {
            device.setActiveVideoMinFrameDuration(fastest->minFrameDuration);
            device.setActiveVideoMaxFrameDuration(fastest->minFrameDuration);
        }
        return;
    }
    device.setActiveVideoMinFrameDuration(duration);
    device.setActiveVideoMaxFrameDuration(duration);
    for (const auto& output : {graph_.videoDataOutput, graph_.movieOutput}) {
        auto* connection = output ? output->videoConnection() : nullptr;
        if (!connection) {
            continue;
        }
        if (connection->isVideoMinFrameDurationSupported()) {
            connection->setVideoMinFrameDuration(duration);
        }
        if (connection->isVideoMaxFrameDurationSupported()) {
            connection->setVideoMaxFrameDuration(duration);
        }
    }
}

void PreviewSessionStore::commitFormatConfiguration(platform::CaptureDevice& device, QSize target) {
    const auto currentSession = session();
    if (currentSession) {
        currentSession->commitConfiguration();
    }
    const auto active = device.activeFormat();
    const QString preset = currentSession ? currentSession->sessionPreset() : QString();
    const platform::CaptureConnection* connection =
        graph_.videoDataOutput ? graph_.videoDataOutput->videoConnection() : nullptr;
    const auto minDuration = connection ? connection->videoMinFrameDuration() : platform::CaptureFrameDuration{};
    const auto maxDuration = connection ? connection->videoMaxFrameDuration() : platform::CaptureFrameDuration{};
    logInfo(QStringLiteral("Capture"),
            QStringLiteral("[4K] format commit target=") + sizeText(target.width(), target.height()) +
                QStringLiteral(" active=") + sizeText(active ? active->width : 0, active ? active->height : 0) +
                QStringLiteral(" preset=") + preset + QStringLiteral(" connectionFPS=") +
                connectionRateText(minDuration) + QStringLiteral("...") + connectionRateText(maxDuration));
}

void PreviewSessionStore::resetFourKVerifiersAfterFormatChange() {
    bool manualActive = false;
    {
        std::lock_guard lock(fourKVerificationLock_);
        automaticFourKVerifier_.reset();
        automaticFourKVerified_ = false;
        latestAutomaticFourKReport_ = FourKVerificationReport{};
        negotiatedFormatVerifier_.reset();
        latestNegotiatedFormatReport_ = FourKVerificationReport{};
        manualActive = isManualFourKVerificationActive_;
    }
    if (!manualActive) {
        post([this] { resetAutomaticFourKReport(); });
    }
}

void PreviewSessionStore::bumpFormatChangeCounter() {
    post([this] { publish(formatChangeCounter_, formatChangeCounter_ + 1); });
}

// ---- Entry points ----

// The user's and the 4K coordinator's changes wait for the director program
// and for a start or stop in progress.
std::optional<CaptureEngineError> PreviewSessionStore::userFormatChangeRefusal() const {
    if (isStudioProgramActive_) {
        return studioCaptureBusyError();
    }
    if (isStarting_ || isStopping_) {
        return CaptureEngineError::engine(lifecycleTransitionCode,
                           QStringLiteral("Capture session lifecycle transition is still in progress"));
    }
    return std::nullopt;
}

std::expected<void, CaptureEngineError> PreviewSessionStore::changeFrameRate(
    double rate, const std::shared_ptr<platform::CaptureDevice>& device) {
    if (auto refusal = userFormatChangeRefusal()) {
        return std::unexpected(std::move(*refusal));
    }
    std::lock_guard graphLock(graph_.mutationLock);
    if (isRecordingActive()) {
        return std::unexpected(CaptureEngineError::engine(frameRateChangeWhileRecordingCode, text(QStringLiteral("error.fps_change_recording"))));
    }
    if (!device) {
        return {};
    }
    const auto active = device->activeFormat();
    if (!active) {
        return {};
    }

    // The active format carries the rate: only the durations change.
    if (offersRate(*active, rate)) {
        if (const auto duration = frameDurationForRate(active->frameRateRanges, rate)) {
            if (auto locked = device->lockForConfiguration(); !locked) {
                return std::unexpected(CaptureEngineError::fromDevice(locked.error()));
            }
            auto result = setDeviceFrameDuration(*duration, *device);
            if (result) {
                resetNegotiatedFormatVerification();
            }
            device->unlockForConfiguration();
            return result;
        }
    }

    // Another format of the same size carries it: switch inside one session
    // configuration. Only the device is pinned here; the connections follow
    // the new format.
    const auto currentSession = session();
    for (const auto& candidate : device->formats()) {
        if (candidate == *active || candidate.width != active->width || candidate.height != active->height ||
            !offersRate(candidate, rate)) {
            continue;
        }
        // Every range of one format yields the same chooser result, so one
        // attempt per format is enough.
        if (currentSession) {
            currentSession->beginConfiguration();
        }
        const auto endConfiguration = [&] {
            if (currentSession) {
                currentSession->commitConfiguration();
            }
        };
        if (auto locked = device->lockForConfiguration(); !locked) {
            endConfiguration();
            return std::unexpected(CaptureEngineError::fromDevice(locked.error()));
        }
        const auto duration = frameDurationForRate(candidate.frameRateRanges, rate);
        if (!duration) {
            device->unlockForConfiguration();
            endConfiguration();
            continue;
        }
        if (const auto caught = platform::ObjCExceptionCatcher::catchExceptionIn([&] {
                device->setActiveFormat(candidate);
                device->setActiveVideoMinFrameDuration(*duration);
                device->setActiveVideoMaxFrameDuration(*duration);
            })) {
            device->unlockForConfiguration();
            endConfiguration();
            return std::unexpected(CaptureEngineError::fromException(*caught));
        }
        resetNegotiatedFormatVerification();
        device->unlockForConfiguration();
        endConfiguration();
        return {};
    }

    // Nothing offers it: the active format's range whose fastest rate is
    // nearest, at that fastest rate.
    const platform::CaptureFrameRateRange* nearest = nullptr;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (const auto& range : active->frameRateRanges) {
        const double distance = std::abs(range.maxFrameRate - rate);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = &range;
        }
    }
    if (!nearest) {
        return {};
    }
    if (auto locked = device->lockForConfiguration(); !locked) {
        return std::unexpected(CaptureEngineError::fromDevice(locked.error()));
    }
    auto result = setDeviceFrameDuration(nearest->minFrameDuration, *device);
    if (result) {
        resetNegotiatedFormatVerification();
    }
    device->unlockForConfiguration();
    return result;
}

std::expected<void, CaptureEngineError> PreviewSessionStore::applyFourKFormatChoice(
    const platform::CaptureFormatDescription& format, const std::shared_ptr<platform::CaptureDevice>& device,
    double rate, bool useFormatMaximum) {
    if (auto refusal = userFormatChangeRefusal()) {
        return std::unexpected(std::move(*refusal));
    }
    std::lock_guard graphLock(graph_.mutationLock);
    if (isRecordingActive()) {
        return std::unexpected(CaptureEngineError::engine(formatChangeWhileRecordingCode, text(QStringLiteral("error.format_change_recording"))));
    }
    platform::CaptureFrameDuration duration;
    if (!useFormatMaximum) {
        const auto chosen = frameDurationForRate(format.frameRateRanges, rate);
        if (!chosen) {
            return std::unexpected(
                CaptureEngineError::engine(noSafeDurationCode, QStringLiteral("Requested format does not support the safe 4K frame rate")));
        }
        duration = *chosen;
    }
    if (!device) {
        return {};
    }

    const QSize target(format.width, format.height);
    const auto currentSession = session();
    if (currentSession) {
        currentSession->beginConfiguration();
        const QString preset4K = QString::fromLatin1(platform::captureSessionPreset3840x2160);
        std::optional<QString> preset;
        if (isBelowFourK(format)) {
            const QString presetHigh = QString::fromLatin1(platform::captureSessionPresetHigh);
            if (currentSession->sessionPreset() == preset4K && currentSession->canSetSessionPreset(presetHigh)) {
                preset = presetHigh;
            }
        } else if (!currentSession->canSetSessionPreset(preset4K)) {
            commitFormatConfiguration(*device, target);
            return std::unexpected(
                CaptureEngineError::engine(fourKPresetRefusedCode, QStringLiteral("Capture session cannot honor an explicit 4K input format")));
        } else {
            preset = preset4K;
        }
        // The preset setter raises like the device setters do; the begun
        // configuration must still be committed when it does.
        if (preset) {
            if (const auto caught = platform::ObjCExceptionCatcher::catchExceptionIn(
                    [&] { currentSession->setSessionPreset(*preset); })) {
                commitFormatConfiguration(*device, target);
                return std::unexpected(CaptureEngineError::fromException(*caught));
            }
        }
    }

    if (auto locked = device->lockForConfiguration(); !locked) {
        commitFormatConfiguration(*device, target);
        return std::unexpected(CaptureEngineError::fromDevice(locked.error()));
    }
    if (const auto caught = platform::ObjCExceptionCatcher::catchExceptionIn(
            [&] { applyDeviceFormatAndFrameDuration(*device, format, duration, useFormatMaximum); })) {
        device->unlockForConfiguration();
        commitFormatConfiguration(*device, target);
        return std::unexpected(CaptureEngineError::fromException(*caught));
    }
    resetFourKVerifiersAfterFormatChange();
    if (platform::isMainThread()) {
        publish(formatChangeCounter_, formatChangeCounter_ + 1);
    } else {
        bumpFormatChangeCounter();
    }
    device->unlockForConfiguration();
    commitFormatConfiguration(*device, target);
    return {};
}

void PreviewSessionStore::performFormatMutation(FormatMutation mutation, std::function<void(bool applied)> completion) {
    platform::Scheduler* const mainScheduler = &mainScheduler_;
    // The completion reaches the coordinator even when the engine has gone,
    // so it is posted through the scheduler rather than the engine-held post().
    auto complete = [mainScheduler, completion](bool applied) {
        if (completion) {
            mainScheduler->post([completion, applied] { completion(applied); });
        }
    };
    lifecycle_.queue()->async([this, mutation = std::move(mutation), complete] {
        std::lock_guard graphLock(graph_.mutationLock);
        const auto expectedSession = mutation.expectedSession.lock();
        const auto expectedDevice = mutation.expectedDevice.lock();
        const auto currentDevice = graph_.videoDevice();
        const bool isCurrent = lifecycle_.isCurrent(mutation.expectedGeneration) && currentDevice &&
                               currentDevice->uniqueID() == mutation.expectedDeviceID && expectedSession &&
                               session() == expectedSession && currentDevice == expectedDevice;
        if (!isCurrent) {
            logInfo(QStringLiteral("Capture"), QLatin1Char('[') + mutation.logTag +
                                                   QStringLiteral("] discarded stale format mutation for device=") +
                                                   mutation.expectedDeviceID);
            complete(false);
            return;
        }
        const auto result = applyFourKFormatChoice(mutation.format, currentDevice, mutation.rate, mutation.useFormatMaximum);
        if (!result) {
            logWarning(QStringLiteral("Capture"), QLatin1Char('[') + mutation.logTag +
                                                      QStringLiteral("] applyFormat failed: ") +
                                                      result.error().localizedDescription);
        }
        complete(result.has_value());
    });
}

std::expected<void, CaptureEngineError> PreviewSessionStore::repairFormatAfterStart(
    const platform::CaptureFormatDescription& format, const std::shared_ptr<platform::CaptureDevice>& device,
    double rate, RepairVerdict verdict) {
    return formatRepair_->repairAfterStart(format, device, rate, std::move(verdict));
}

std::expected<bool, CaptureEngineError> PreviewSessionStore::repairOutputFrameRate(
    double rate, const std::shared_ptr<platform::CaptureDevice>& device) {
    return formatRepair_->repairOutputFrameRate(rate, device);
}

std::vector<platform::CaptureConnection*> PreviewSessionStore::outputVideoConnections() const {
    std::vector<platform::CaptureConnection*> connections;
    for (const auto& output : {graph_.videoDataOutput, graph_.movieOutput}) {
        if (output && output->videoConnection()) {
            connections.push_back(output->videoConnection());
        }
    }
    return connections;
}

std::unique_ptr<EngineFormatRepair> PreviewSessionStore::makeFormatRepair() {
    EngineFormatRepair::Host host;
    host.mainScheduler = &mainScheduler_;
    host.logger = &logger_;
    host.graphLock = &graph_.mutationLock;
    host.isStopping = [this] { return isStopping_.load(); };
    host.isRunning = [this] { return isRunning_; };
    host.pinsOutputTiming = [this] { return stabilizesStandaloneUACOutputTiming_.load(); };
    host.videoConnections = [this] { return outputVideoConnections(); };
    host.formatApplied = [this] {
        resetNegotiatedFormatVerification();
        if (platform::isMainThread()) {
            publish(formatChangeCounter_, formatChangeCounter_ + 1);
        } else {
            bumpFormatChangeCounter();
        }
    };
    return std::make_unique<EngineFormatRepair>(std::move(host));
}

CaptureEngineError PreviewSessionStore::studioCaptureBusyError() const {
    CaptureEngineError error;
    error.code = CaptureEngineError::studioCaptureIsBusy;
    error.localizedDescription = text(QString::fromLatin1(captureBusyKey));
    return error;
}

}  // namespace framewell
