#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/engine/CaptureTelemetry.h"
#include "capture/engine/EngineRecordingLifecycle.h"
#include "capture/engine/EngineReplayBuffer.h"
#include "capture/engine/WidgetsPrimarySourceConfirmationPresenter.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/audio/PulseAudioDevices.h"
#include "platform/compute/ComputeDevice.h"
#include "platform/face/FaceLandmarkDetector.h"
#include "platform/capture/CaptureSessionPreset.h"
#include "platform/capture/FallbackCaptureBackend.h"
#include "platform/capture/LinuxCaptureBackend.h"


#include <algorithm>
#include <mutex>
#include <utility>

namespace framewell {

namespace {

template <typename T>
T& orDefault(T* given, T& fallback) {
    return given ? *given : fallback;
}

std::mutex& computeDeviceLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<platform::compute::ComputeDevice>& providedComputeDevice() {
    static std::shared_ptr<platform::compute::ComputeDevice> device;
    return device;
}

}  // namespace

PreviewSessionStore::Services PreviewSessionStore::applicationServices() {
    Services services;
    services.captureBackend = std::make_shared<platform::FallbackCaptureBackend>();
    services.defaults = &platform::UserDefaults::standard();
    std::shared_ptr<platform::compute::ComputeDevice> device;
    {
        std::lock_guard guard(computeDeviceLock());
        device = providedComputeDevice();
    }
    services.lookRenderer = std::make_shared<const LookFrameRenderer>(LookFrameRenderer::Services{
        .device = std::move(device),
        .effects = nullptr,
        .faceDetector = &platform::FaceLandmarkDetector::system(),
    });
    return services;
}

void PreviewSessionStore::provideComputeDevice(std::shared_ptr<platform::compute::ComputeDevice> device) {
    std::lock_guard guard(computeDeviceLock());
    providedComputeDevice() = std::move(device);
}

PreviewSessionStore::PreviewSessionStore(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      defaults_(orDefault(services_.defaults, platform::UserDefaults::standard())),
      mainScheduler_(services_.mainScheduler ? *services_.mainScheduler : platform::Scheduler::main()),
      logger_(orDefault(services_.logger, FileLogger::shared())),
      l10n_(orDefault(services_.l10n, L10nManager::shared())),
      notifications_(orDefault(services_.notifications, platform::NotificationCenter::defaultCenter())),
      telemetry_(orDefault(services_.telemetry, CaptureTelemetry::shared())),
      ownedDeviceManager_(services_.deviceManager ? nullptr : std::make_unique<CaptureDeviceManager>()),
      deviceManager_(services_.deviceManager ? *services_.deviceManager : *ownedDeviceManager_),
      ownedAudioDevices_(services_.audioDevices ? nullptr : std::make_unique<platform::PulseAudioDevices>()),
      audioDevices_(services_.audioDevices ? *services_.audioDevices : *ownedAudioDevices_),
      captureDiagnostics_(std::make_unique<CaptureDiagnosticRecorder>(logger_, mainScheduler_.clock())),
      audioMeter_(std::make_unique<PreviewAudioMeterState>()),
      utilityQueue_(std::make_shared<platform::SerialQueue>(QStringLiteral("ravik.capture.utility"))),
      confirmationPresenter_(services_.confirmationPresenter
                                 ? services_.confirmationPresenter
                                 : std::make_shared<WidgetsPrimarySourceConfirmationPresenter>()),
      primarySourceConfirmation_(*confirmationPresenter_, l10n_, logger_),
      outputDirectories_(services_.storageRoots.value_or(OutputDirectories::systemRoots()), logger_),
      recording_(makeRecordingLifecycle()) {
    platform::UserDefaults& defaults = defaults_;
    if (!services_.captureBackend) {
        services_.captureBackend = std::make_shared<platform::LinuxCaptureBackend>();
    }
    deviceCache_ = std::make_unique<CaptureDeviceCache>(services_.captureBackend, utilityQueue_, mainScheduler_);
    deviceOpenEvaluation_ = makeDeviceOpenEvaluation();
    formatRepair_ = makeFormatRepair();

    // Settings: read once; the published audio values and the DSP snapshot
    // come from the same restore, so they start equal.
    settings_ = CaptureEngineSettings::restore(defaults);
    cacheFolder_ = services_.cacheFolder;
    audioDSPSnapshot_ = AudioDSPSnapshot{settings_.inputGainDB,         settings_.limiterEnabled,
                                         settings_.channelMode,         settings_.noiseGateThresholdDB,
                                         settings_.audioSyncOffsetMs,   settings_.applySyncOffsetToRecording};
    resolution4K_ = std::make_unique<Resolution4KCoordinator>(defaults, logger_, mainScheduler_);
    processedFrameBus_ = services_.processedFrameBus ? services_.processedFrameBus : &ProcessedFrameBus::shared();
    recordingSampleSink_ = makeRecordingSampleSink();
    makeReplayBuffer();
    {
        OutputFinalizer::Services finalizer;
        finalizer.logger = &logger_;
        finalizer.exportGate = outputExportGate_;
        finalizer.lookRenderer = services_.lookRenderer;
        finalizer.ownerAlive = [alive = std::weak_ptr<void>(lifetimeToken_)] { return !alive.expired(); };
        outputFinalizer_ = std::make_unique<OutputFinalizer>(std::move(finalizer));
    }
    availableOutputDevices_ = enumerateAudioOutputDevices();
    lifecycle_.renewConnectAttemptID();
    timing_.fpsWindowStart = now();

    // Runtime errors of the session reach the engine on the main thread.
    QPointer<PreviewSessionStore> weakSelf(this);
    captureRuntimeErrorObserver_ = notifications_.addObserver(
        QString::fromLatin1(platform::captureSessionRuntimeErrorNotification),
        [weakSelf](const platform::Notification& notification) {
            if (PreviewSessionStore* self = weakSelf.data()) {
                self->handleCaptureSessionRuntimeError(notification);
            }
        });

    adoptSession(services_.captureBackend->makeSession());

    // Nothing here touches the output folders: a copy of the application
    // that loses the single-instance check creates the engine too.
    // recoverLeftoverStagingFiles() makes them once the application owns them.

    // The 4K switch asks for an upgrade, switching it off restores the
    // pre-4K format, and the coordinator's states drive the replay buffer.
    hookFourKCoordinator();
}

PreviewSessionStore::~PreviewSessionStore() {
    // Sample delegates and queued lifecycle and background steps use the
    // engine's members: stop new samples, then let what is queued finish
    // before any member goes.
    for (const std::shared_ptr<platform::CaptureOutput>& output : {graph_.videoDataOutput, graph_.audioDataOutput}) {
        if (output) {
            output->setSampleBufferDelegate({}, nullptr);
        }
    }
    waitForQueuedWork();
    // Finaliser completions arrive from its own threads and check the
    // lifetime token: expire it, then stop the finaliser while every member
    // its completions reach is still alive.
    lifetimeToken_.reset();
    outputFinalizer_.reset();
    captureRuntimeErrorObserver_.reset();
    audioRuntimeRecoveryWorkItem_.cancel();
}

PreviewSessionStore& PreviewSessionStore::shared() {
    static PreviewSessionStore* const instance = [] {
        return new PreviewSessionStore(applicationServices());  // never released
    }();
    return *instance;
}

void PreviewSessionStore::adoptSession(std::shared_ptr<platform::CaptureSession> session) {
    if (session->sessionPreset() != QLatin1String(platform::captureSessionPresetHigh) &&
        session->canSetSessionPreset(QString::fromLatin1(platform::captureSessionPresetHigh))) {
        session->setSessionPreset(QString::fromLatin1(platform::captureSessionPresetHigh));
    }
    // A failing device stops on its stream thread; the engine hears of it as
    // the session's runtime-error notification on the main thread.
    std::weak_ptr<platform::CaptureSession> weakSession = session;
    platform::NotificationCenter* center = &notifications_;
    session->setRuntimeErrorHandler([weakSession, center](const platform::CaptureError& error,
                                                          const std::shared_ptr<platform::CaptureDevice>& device) {
        std::shared_ptr<platform::CaptureSession> failed = weakSession.lock();
        if (!failed) {
            return;
        }
        QVariantMap info;
        info.insert(QString::fromLatin1(platform::captureSessionErrorDomainKey), error.domain);
        info.insert(QString::fromLatin1(platform::captureSessionErrorCodeKey), error.code);
        info.insert(QString::fromLatin1(platform::captureSessionErrorDescriptionKey), error.localizedDescription);
        if (device) {
            info.insert(QString::fromLatin1(platform::captureSessionErrorDeviceUniqueIDKey), device->uniqueID());
        }
        center->post(QString::fromLatin1(platform::captureSessionRuntimeErrorNotification), std::any(failed), info);
    });
    graph_.replaceSession(std::move(session));
}

std::shared_ptr<platform::CaptureSession> PreviewSessionStore::session() const {
    return graph_.session();
}

// The user's chosen media root belongs to the account's storage settings,
// which do not exist yet: until then every output uses the default root.
QString PreviewSessionStore::snapshotDirectory() const {
    const bool organizeByDate =
        defaults_.boolValue(QString::fromLatin1(OutputDirectories::organizeByDateKey)).value_or(false);
    return outputDirectories_.snapshotDirectory(customSnapshotDir_, std::nullopt, organizeByDate,
                                                QDateTime::currentDateTime());
}

QStringList PreviewSessionStore::recordedVideoFolders() const {
    return outputDirectories_.recordedVideoFolders(customRecordingDir_, std::nullopt);
}

QJsonObject PreviewSessionStore::makeCaptureDiagnosticSnapshot() const {
    QJsonObject snapshot = captureDiagnostics_->snapshotJSON(
        QStringLiteral("macos"), isRunning_ ? QStringLiteral("running") : QStringLiteral("not_running"), std::nullopt,
        QStringLiteral("unknown"), now());
    QJsonObject audio = snapshot.value(QStringLiteral("audio")).toObject();
    audio.insert(QStringLiteral("passthrough_enabled"), isAudioPassthroughEnabled_);
    snapshot.insert(QStringLiteral("audio"), audio);
    return snapshot;
}

void PreviewSessionStore::waitForQueuedWork() {
    lifecycle_.queue()->sync([] {});
    utilityQueue_->sync([] {});
    // Samples already handed to the delegates post their results from there.
    graph_.syncSampleQueues();
    passthroughDeliveryQueue_->sync([] {});  // after the sample queues, which feed it
}

// ---- Audio outputs ----

std::vector<CoreAudioOutputDevice> PreviewSessionStore::enumerateAudioOutputDevices() const {
    const std::expected<platform::AudioOutputList, platform::AudioDevicesError> listed = audioDevices_.outputs();
    if (!listed) {
        logWarning(QStringLiteral("Audio"), QStringLiteral("[Audio Output] output devices unavailable: ") +
                                                listed.error().message);
        return {};
    }
    std::vector<CoreAudioOutputDevice> devices;
    devices.reserve(listed->outputs.size());
    for (const platform::AudioOutput& output : listed->outputs) {
        // A sink without a description still needs a visible name.
        const QString name = output.description.trimmed().isEmpty() ? output.name : output.description;
        devices.push_back(CoreAudioOutputDevice{output.index, output.name, name});
    }
    std::stable_sort(devices.begin(), devices.end(), [](const CoreAudioOutputDevice& a, const CoreAudioOutputDevice& b) {
        if (const int byName = a.name.compare(b.name, Qt::CaseInsensitive); byName != 0) {
            return byName < 0;
        }
        return a.uid < b.uid;
    });
    return devices;
}

void PreviewSessionStore::refreshOutputDevices() {
    publish(availableOutputDevices_, enumerateAudioOutputDevices());
}

// ---- Primary source ----

void PreviewSessionStore::setConfirmedPrimarySource(std::optional<MacPrimarySourceIdentity> identity) {
    primarySourceConfirmation_.setConfirmedPrimarySource(std::move(identity));
}

const std::optional<MacPrimarySourceIdentity>& PreviewSessionStore::confirmedPrimarySource() const {
    return primarySourceConfirmation_.confirmedPrimarySource();
}

void PreviewSessionStore::confirmPrimarySource(const PrimarySourceConfirmation::Request& request,
                                               std::function<void(bool)> completion) {
    primarySourceConfirmation_.confirmPrimarySource(request, std::move(completion));
}

// ---- Shared helpers ----

double PreviewSessionStore::now() const {
    return CaptureDiagnosticRecorder::mediaSeconds(mainScheduler_.clock().monotonicNow());
}

void PreviewSessionStore::post(std::function<void()> task) {
    QPointer<PreviewSessionStore> weakSelf(this);
    mainScheduler_.post([weakSelf, task = std::move(task)] {
        if (weakSelf) {
            task();
        }
    });
}

platform::WorkItem PreviewSessionStore::postAfter(double seconds, std::function<void()> task) {
    QPointer<PreviewSessionStore> weakSelf(this);
    return mainScheduler_.postAfter(
        std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds)),
        [weakSelf, task = std::move(task)] {
            if (weakSelf) {
                task();
            }
        });
}

void PreviewSessionStore::logInfo(const QString& category, const QString& message) const {
    logger_.log(QStringLiteral("I"), category, message);
}

void PreviewSessionStore::logWarning(const QString& category, const QString& message) const {
    logger_.log(QStringLiteral("W"), category, message);
}

void PreviewSessionStore::logError(const QString& category, const QString& message) const {
    logger_.log(QStringLiteral("E"), category, message);
}

QString PreviewSessionStore::text(const QString& key) const {
    return l10n_.text(key);
}

// ---- Recording, replay and play-time stops ----

void PreviewSessionStore::stopReplayBuffer() {
    stopReplayRing();
}

void PreviewSessionStore::endGameSession() {
    endPlayTimeClock();
}

}  // namespace framewell
