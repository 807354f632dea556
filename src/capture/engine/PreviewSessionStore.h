#pragma once

#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "capture/FourKFrameVerifier.h"
#include "capture/FourKVerificationReport.h"
#include "capture/engine/AudioDSPSnapshot.h"
#include "capture/engine/CaptureEngineSettings.h"
#include "capture/engine/CaptureLateAudioBaselinePending.h"
#include "capture/engine/CaptureOutputCallbackGate.h"
#include "capture/engine/CaptureSessionResetDriver.h"
#include "capture/engine/CaptureUILeaseRegistry.h"
#include "capture/engine/MacPrimarySourceIdentity.h"
#include "capture/engine/OutputDirectories.h"
#include "capture/engine/PreviewAudioMeterState.h"
#include "capture/engine/PrimarySourceConfirmation.h"
#include "capture/engine/PrimarySourceConfirmationPresenter.h"
#include "platform/Clock.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "platform/WorkItem.h"
#include "platform/NotificationCenter.h"
#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureBackend.h"
#include "platform/capture/CaptureSession.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUuid>

#include <atomic>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace framewell {

class CaptureDeviceManager;
class CaptureTelemetry;
class FileLogger;
class L10nManager;
class Resolution4KCoordinator;
namespace platform {
class UserDefaults;
}  // namespace platform

// An error of the capture engine as callers see it: the "RavikFramewell"
// domain with a code, or the device's own error passed through.
struct CaptureEngineError {
    static constexpr const char* domain = "RavikFramewell";
    QString errorDomain = domain;
    int code = 0;
    QString localizedDescription;

    // The director program owns the capture (the studio's "capture is busy").
    static constexpr int studioCaptureIsBusy = -1;
};

// The single-source capture engine: owns the one capture session of the
// single-source workspace and the state around it. One shared instance in the
// application; tests construct their own with injected services.
//
// Threads: every published property and every entry point belongs to the
// main thread unless its comment says otherwise. Session start, stop, reset
// and queued format changes run on `captureSessionLifecycleQueue`, all graph
// changes under the recursive `captureGraphMutationLock`.
class PreviewSessionStore : public QObject {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<platform::CaptureBackend> captureBackend;
        platform::UserDefaults* defaults = nullptr;
        platform::Scheduler* mainScheduler = nullptr;  // the main queue; Scheduler::main() when null
        FileLogger* logger = nullptr;                  // FileLogger::shared() when null
        L10nManager* l10n = nullptr;                   // L10nManager::shared() when null
        platform::NotificationCenter* notifications = nullptr;  // default centre when null
        CaptureTelemetry* telemetry = nullptr;         // CaptureTelemetry::shared() when null
        const CaptureDeviceManager* deviceManager = nullptr;  // a default manager when null
        std::shared_ptr<PrimarySourceConfirmationPresenter> confirmationPresenter;  // widgets when null
        std::optional<OutputDirectories::Roots> storageRoots;  // the system's roots when absent
    };

    // The application's services: the real capture backend, the standard
    // defaults, the main scheduler.
    static Services applicationServices();

    explicit PreviewSessionStore(Services services, QObject* parent = nullptr);
    ~PreviewSessionStore() override;

    static PreviewSessionStore& shared();

    // ---- Published state (main thread) ----
    bool isRunning() const { return isRunning_; }
    bool isStarting() const { return isStarting_; }
    bool isStopping() const { return isStopping_; }
    bool hasLiveFrame() const { return hasLiveFrame_; }
    const QString& lastError() const { return lastError_; }
    void setLastError(const QString& error) { publish(lastError_, error); }
    const QString& currentDeviceName() const { return currentDeviceName_; }
    const QString& currentAudioDeviceName() const { return currentAudioDeviceName_; }
    bool hasReceivedAudioSample() const { return hasReceivedAudioSample_; }
    bool audioAttachRetryPending() const { return audioAttachRetryPending_; }
    double measuredFPS() const { return measuredFPS_; }
    double captureLatencyMs() const { return captureLatencyMs_; }
    std::optional<QSize> actualResolution() const { return actualResolution_; }
    int formatChangeCounter() const { return formatChangeCounter_; }
    bool isEmbeddedAudio() const { return isEmbeddedAudio_; }
    const FourKVerificationReport& fourKVerificationReport() const { return fourKVerificationReport_; }
    const std::optional<QString>& chipQualityWarning() const { return chipQualityWarning_; }
    const std::optional<QString>& hdmiSignalLockWarning() const { return hdmiSignalLockWarning_; }
    bool isAudioPassthroughEnabled() const { return isAudioPassthroughEnabled_; }
    bool isSourceSleeping() const { return isSourceSleeping_; }
    bool isStudioProgramActive() const { return isStudioProgramActive_; }
    bool isExternalVideoSourceActive() const { return isExternalVideoSourceActive_; }
    const CaptureEngineSettings& settings() const { return settings_; }
    PreviewAudioMeterState& audioMeter() { return *audioMeter_; }
    Resolution4KCoordinator& resolution4K() { return *resolution4K_; }
    CaptureDiagnosticRecorder& captureDiagnostics() { return *captureDiagnostics_; }
    const CaptureDiagnosticRecorder& captureDiagnostics() const { return *captureDiagnostics_; }
    CaptureUILeaseRegistry& captureUILeaseRegistry() { return captureUILeaseRegistry_; }

    // A live picture: running, and a frame within the freshness window.
    bool hasFreshVideoSignal() const;
    // The recorder's snapshot as the engine reports it.
    QJsonObject makeCaptureDiagnosticSnapshot() const;

    // ---- Session lifecycle ----
    // Every completion runs exactly once, on the main thread. A start that
    // was refused, failed or was superseded by a later start, stop or reset
    // answers false. A stop or reset that was superseded, or that joined a
    // drain already under way, completes once the newer operation's
    // lifecycle work has run; a reset refused while recording or terminating
    // completes at once. A termination whose operation was cleared or
    // replaced answers false.
    void startSession(std::function<void()> onStillBlocked, std::function<void(bool running)> completion);
    void stopSession(std::function<void()> completion = {});
    void resetSession(std::function<void()> completion = {});
    void stopSessionForTermination(const QUuid& operationID, std::function<void(bool stoppedCleanly)> completion);
    void clearTerminationOperation(const QUuid& operationID);
    // Marks an application termination as under way before its stop is
    // asked for: starts are refused and resets complete at once until it is
    // cleared.
    void setTerminationOperationID(const QUuid& operationID) { terminationOperationID_ = operationID; }
    std::optional<QUuid> terminationOperationID() const { return terminationOperationID_; }
    bool isTerminationPending() const { return terminationOperationID_.has_value(); }
    void enqueueAfterLifecycleDrain(std::function<void()> closure);
    void reportConnectTerminal(bool success, const std::optional<QString>& errorCode,
                               const std::optional<QString>& resolution);
    void cancelManualFourKVerification();
    std::uint64_t captureSessionLifecycleGeneration() const { return captureSessionLifecycleGeneration_; }
    std::shared_ptr<platform::CaptureSession> session() const;

    // ---- Primary source ----
    void setConfirmedPrimarySource(std::optional<MacPrimarySourceIdentity> identity);
    const std::optional<MacPrimarySourceIdentity>& confirmedPrimarySource() const;
    void confirmPrimarySource(const PrimarySourceConfirmation::Request& request, std::function<void(bool)> completion);

    // ---- Device configuration ----
    void configureVideoDevice(const std::shared_ptr<platform::CaptureDevice>& device,
                              const std::optional<platform::CaptureFormatDescription>& targetFormat,
                              bool isExactMS2130);
    void resolveLateAudioBaseline(const QString& deviceID, bool baselineRestored, double sessionStart);
    bool stabilizesStandaloneUACOutputTiming() const { return stabilizesStandaloneUACOutputTiming_; }
    std::shared_ptr<platform::CaptureDeviceInput> currentVideoInput() const { return currentVideoInput_; }
    std::shared_ptr<platform::CaptureDeviceInput> currentAudioInput() const { return currentAudioInput_; }
    std::shared_ptr<platform::CaptureOutput> videoDataOutput() const { return videoDataOutput_; }
    std::shared_ptr<platform::CaptureOutput> audioDataOutput() const { return audioDataOutput_; }
    std::shared_ptr<platform::CaptureOutput> movieOutput() const { return movieOutput_; }
    static bool isExternalCaptureCard(const std::shared_ptr<platform::CaptureDevice>& device);

    // ---- Format and frame-rate changes ----
    std::expected<void, CaptureEngineError> changeFrameRate(double rate, const std::shared_ptr<platform::CaptureDevice>& device);
    std::expected<void, CaptureEngineError> applyFourKFormatChoice(const platform::CaptureFormatDescription& format,
                                                                   const std::shared_ptr<platform::CaptureDevice>& device,
                                                                   double rate, bool useFormatMaximum);
    struct FormatMutation {
        std::uint64_t expectedGeneration = 0;
        QString expectedDeviceID;
        std::weak_ptr<platform::CaptureSession> expectedSession;
        std::weak_ptr<platform::CaptureDevice> expectedDevice;
        QString logTag;  // "4K", "4K60", "4K Restore"
        platform::CaptureFormatDescription format;
        double rate = 0;
        bool useFormatMaximum = false;
    };
    // Queues the change on the lifecycle queue; completion on the main queue.
    void performFormatMutation(FormatMutation mutation, std::function<void(bool applied)> completion);
    std::expected<void, CaptureEngineError> repairFormatAfterStart(const platform::CaptureFormatDescription& format,
                                                                   const std::shared_ptr<platform::CaptureDevice>& device,
                                                                   double rate);
    std::expected<bool, CaptureEngineError> repairOutputFrameRate(double rate, const std::shared_ptr<platform::CaptureDevice>& device);
    void resetNegotiatedFormatVerification();
    static std::optional<platform::CaptureFrameDuration> frameDurationForRate(
        const std::vector<platform::CaptureFrameRateRange>& ranges, double rate);
    static bool connectionRatesDeviate(const std::vector<std::optional<double>>& rates, double rate);

    // ---- Audio input ----
    void attachAudioInput(const std::shared_ptr<platform::CaptureDevice>& audioDevice, bool wantPassthrough,
                          int retryAttempt = 0, bool force = false);
    static bool shouldUseEmbeddedAudio(const std::shared_ptr<platform::CaptureDevice>& videoDevice, bool hasEmbeddedPort,
                                       const std::shared_ptr<platform::CaptureDevice>& audioDevice);
    void cancelAudioRuntimeRecovery();
    void cancelAudioAttachRetry();
    void startAudioPassthrough();
    void stopAudioPassthrough(bool detachAudioDelegate, bool keepStudioSuspension);
    void requestFullPassthroughRebuild();
    void setAudioMeterLevel(double level);

    // ---- Output folders ----
    QString snapshotDirectory() const;
    QStringList recordedVideoFolders() const;

    // ---- Stand-ins for the recording paths (built by the recording work) ----
    bool isRecording() const { return isRecording_; }
    // A recording path is busy (file open, starting or finishing).
    bool isRecordingActive() const { return isRecordingActive_; }
    void stopRecording(std::function<void()> completion = {});
    void stopReplayBuffer();
    void endGameSession();
    void setStandInRecording(bool isRecording, bool isRecordingActive);
    void setStandInHoldsRecordingStop(bool hold);
    void releaseStandInRecordingStop();
    // The monitor graph stand-in: a requested monitor start is recorded and
    // finishes only when this is called (the playback graph comes with the
    // live-sample work).
    void completeStandInMonitorStart();
    // Studio reservation stand-in (the studio output reservation sets it).
    void setStudioProgramActive(bool active);

    // Blocks until the engine's own serial queues (lifecycle, background
    // evaluation) have run everything queued before the call. For tests and
    // shutdown; never call it from one of those queues.
    void waitForQueuedWork();

signals:
    void changed();

private:
    // Published-value helpers: assign and emit changed() when different.
    template <typename T>
    void publish(T& field, T value) {
        if (field != value) {
            field = std::move(value);
            emit changed();
        }
    }
    // Flags that queued lifecycle and format steps read at the moment they
    // run are atomics; only the main thread writes them.
    template <typename T>
    void publish(std::atomic<T>& field, T value) {
        if (field.load() != value) {
            field.store(value);
            emit changed();
        }
    }
    double now() const;  // monotonic media seconds
    // Makes `session` the current session: preset High, runtime errors posted
    // as the session's notification.
    void adoptSession(std::shared_ptr<platform::CaptureSession> session);
    void post(std::function<void()> task);  // to the main queue, engine held weakly
    platform::WorkItem postAfter(double seconds, std::function<void()> task);
    void logInfo(const QString& category, const QString& message) const;
    void logWarning(const QString& category, const QString& message) const;
    void logError(const QString& category, const QString& message) const;
    QString text(const QString& key) const;

    // Lifecycle internals.
    void finishStart(std::uint64_t generation, std::weak_ptr<platform::CaptureSession> session, bool running,
                     std::optional<platform::CaughtExceptionError> error, std::function<void(bool)> completion);
    // The main-queue end of a stop or reset drain: clears `isStopping` and
    // completes when the drain is still current, else completes after the
    // newer operation's drain.
    void finishLifecycleDrain(bool stillCurrent, std::function<void()> completion);
    void logLifecycleException(const platform::CaughtExceptionError& error, const QString& operation);
    void installReplacementSession(std::shared_ptr<platform::CaptureSession> session);
    QString telemetrySourceKind() const;
    void sessionDidStart();  // post-start steps (start-up diagnostics come with the run-time work)

    // Configuration internals.
    void commitVideoConfiguration(double preCommitStart, const std::shared_ptr<platform::CaptureDevice>& device,
                                  bool isExactMS2130, const std::optional<platform::CaptureFormatDescription>& targetFormat,
                                  int stopRunningMs, double configurationStart, int removeMs);
    void evaluateCaptureDeviceOpen(const std::shared_ptr<platform::CaptureDevice>& device);
    void completeDeferredStartupBaseline(bool baselineRestored, double sessionStart);

    // Format internals.
    std::expected<void, CaptureEngineError> setDeviceFrameDuration(platform::CaptureFrameDuration duration,
                                                                   platform::CaptureDevice& device);
    std::expected<void, CaptureEngineError> pinOutputConnectionFrameDuration(platform::CaptureFrameDuration duration);
    void commitFormatConfiguration(platform::CaptureDevice& device, QSize target);
    void resetFourKVerifiersAfterFormatChange();
    void bumpFormatChangeCounter();
    // -- format changes --
    // Device locked by the caller; throws (FrameworkException) like the setters.
    void applyDeviceFormatAndFrameDuration(platform::CaptureDevice& device,
                                           const platform::CaptureFormatDescription& format,
                                           platform::CaptureFrameDuration duration, bool useFormatMaximum);
    void clearAutomaticFourKReport();  // main thread
    CaptureEngineError studioCaptureBusyError() const;
    std::optional<CaptureEngineError> userFormatChangeRefusal() const;
    friend struct FormatChangeTestAccess;  // tests: the 4K verifiers around a format change

    // Audio internals.
    void scheduleUACAttachRetry(const std::shared_ptr<platform::CaptureDevice>& audioDevice, bool wantPassthrough,
                                int attempt);
    void performUACAttachRetry(const QString& audioUniqueID, std::weak_ptr<platform::CaptureDevice> device,
                               int attempt, bool wantPassthrough);
    void handleCaptureSessionRuntimeError(const platform::Notification& notification);
    void performAudioRuntimeRecovery(std::weak_ptr<platform::CaptureSession> session, const QString& videoUniqueID,
                                     const QString& audioUniqueID, bool wantPassthrough);
    void schedulePassthroughStartCheck();
    void cancelAudioPassthroughRetry();
    void resetPassthroughPlaybackState();
    void resetPassthroughPlaybackStateLocked();  // passthroughLock_ held
    // Sample callbacks from the capture outputs (the per-sample path comes
    // with the live-sample work; for now it keeps the frame timing fields).
    void handleCaptureSample(platform::CaptureOutput& output, const platform::SampleBuffer& sample);
    std::shared_ptr<platform::CaptureOutput> makeAudioDataOutputWithDelegate();
    // -- audio input --
    friend struct AudioAttachTestAccess;  // tests: the monitor stand-in, phone source flag, mute time
    // How the re-attach of the audio graph ended, which decides the follow-up.
    enum class AudioGraphOutcome {
        attached,           // embedded, standalone or muxed fallback in place
        disabled,           // no audio route wanted or available
        failedNoMonitor,    // retry; the monitor is not started
        failedWithMonitor,  // input kept without an output; retry and monitor
    };
    // Inside begin/commitConfiguration with captureGraphMutationLock_ held.
    AudioGraphOutcome rebuildAudioGraph(platform::CaptureSession& session,
                                        const std::shared_ptr<platform::CaptureDevice>& videoDevice,
                                        bool videoCarriesAudio, bool useEmbedded,
                                        const std::shared_ptr<platform::CaptureDevice>& audioDevice);
    bool addAudioDataOutput(platform::CaptureSession& session);
    void publishEmbeddedAudioName(const std::shared_ptr<platform::CaptureDevice>& videoDevice);
    // Stand-in for the monitor graph builder: records the request only.
    void startAudioPassthroughGraph(std::uint64_t generation);
    std::vector<std::uint64_t> passthroughGraphStartRequests_;
    bool passthroughGraphRunning_ = false;  // stands in for a running audio engine
    // Monitor playback counters (under passthroughLock_).
    int passthroughScheduledFramesBeforePlay_ = 0;
    int passthroughPrerollFrames_ = 0;
    std::int64_t passthroughScheduledFrames_ = 0;
    std::int64_t passthroughCompletedFrames_ = 0;
    double passthroughLastScheduledAt_ = 0;
    double passthroughLastCompletedAt_ = 0;
    double passthroughPlaybackStartedAt_ = 0;
    std::int64_t passthroughLastRenderSampleTime_ = -1;
    double passthroughLastRenderProgressAt_ = 0;
    double passthroughOutputSampleRate_ = 0;

    // ---- Services ----
    Services services_;
    platform::UserDefaults& defaults_;
    platform::Scheduler& mainScheduler_;
    FileLogger& logger_;
    L10nManager& l10n_;
    platform::NotificationCenter& notifications_;
    CaptureTelemetry& telemetry_;
    std::unique_ptr<CaptureDeviceManager> ownedDeviceManager_;
    const CaptureDeviceManager& deviceManager_;

    // ---- Capture objects ----
    mutable std::mutex sessionPointerLock_;  // guards the `session_` pointer itself
    std::shared_ptr<platform::CaptureSession> session_;
    std::shared_ptr<platform::CaptureDeviceInput> currentVideoInput_;
    std::shared_ptr<platform::CaptureDeviceInput> currentAudioInput_;
    std::shared_ptr<platform::CaptureOutput> videoDataOutput_;
    std::shared_ptr<platform::CaptureOutput> audioDataOutput_;
    std::shared_ptr<platform::CaptureOutput> movieOutput_;
    std::shared_ptr<platform::SerialQueue> videoFrameQueue_;  // "ravik.capture.video-frame"
    std::shared_ptr<platform::SerialQueue> audioMeterQueue_;  // "ravik.capture.audio-meter"
    std::unique_ptr<CaptureDiagnosticRecorder> captureDiagnostics_;
    std::unique_ptr<PreviewAudioMeterState> audioMeter_;
    std::unique_ptr<Resolution4KCoordinator> resolution4K_;
    CaptureEngineSettings settings_;
    AudioDSPSnapshot audioDSPSnapshot_;
    mutable std::mutex audioDSPLock_;

    // ---- Published session status ----
    bool isRunning_ = false;
    std::atomic<bool> isStarting_{false};
    std::atomic<bool> isStopping_{false};
    bool isSourceSleeping_ = false;
    bool hasLiveFrame_ = false;
    QString lastError_;
    QString currentDeviceName_;
    QString currentAudioDeviceName_ = QStringLiteral("-");
    bool hasReceivedAudioSample_ = false;
    bool audioAttachRetryPending_ = false;
    double measuredFPS_ = 0;
    double captureLatencyMs_ = 0;
    std::optional<QSize> actualResolution_;
    int formatChangeCounter_ = 0;
    bool isEmbeddedAudio_ = false;
    FourKVerificationReport fourKVerificationReport_;
    std::optional<QString> chipQualityWarning_;
    std::optional<QString> hdmiSignalLockWarning_;
    bool isAudioPassthroughEnabled_ = false;
    std::atomic<bool> isStudioProgramActive_{false};
    bool isExternalVideoSourceActive_ = false;

    // ---- Lifecycle ----
    std::shared_ptr<platform::SerialQueue> captureSessionLifecycleQueue_;  // "com.ravik.capture.session-lifecycle"
    // Background work off the main thread that is not part of the lifecycle
    // (the device-open evaluation).
    std::shared_ptr<platform::SerialQueue> utilityQueue_;  // "ravik.capture.utility"
    std::recursive_mutex captureGraphMutationLock_;
    std::atomic<std::uint64_t> captureSessionLifecycleGeneration_{0};
    std::optional<QUuid> terminationOperationID_;
    CaptureOutputCallbackGate captureOutputCallbackGate_;
    std::unique_ptr<CaptureSessionResetDriver> captureSessionResetDriver_;
    CaptureUILeaseRegistry captureUILeaseRegistry_;
    double sessionStartTime_ = 0;
    QUuid connectAttemptID_;
    double connectAttemptStartedAt_ = 0;
    bool connectTerminalReported_ = false;
    bool sessionEndedTelemetrySent_ = false;
    platform::WorkItem signalWatchTimer_;

    // ---- Frame timing (kept by the sample path) ----
    std::atomic<double> lastFrameReceivedTime_{0};
    int frameCount_ = 0;
    double fpsWindowStart_ = 0;
    double smoothedFPS_ = 0;
    std::int32_t lastActualWidth_ = 0;
    std::int32_t lastActualHeight_ = 0;
    bool hasLoggedFirstVideoFrame_ = false;
    double firstAudioFrameMonotonic_ = 0;
    double firstVideoFrameMonotonic_ = 0;
    bool nonSilentAudioObserved_ = false;
    int consecutiveFlatFrameCount_ = 0;
    double lastFlatSampleTime_ = 0;

    // ---- Audio input ----
    platform::WorkItem audioAttachRetryWorkItem_;
    std::optional<QString> audioAttachRetryVideoUID_;
    platform::NotificationCenter::Observation captureRuntimeErrorObserver_;
    platform::WorkItem audioRuntimeRecoveryWorkItem_;
    double lastAudioRuntimeRecoveryAt_ = 0;
    double audioMuteUntil_ = 0;  // monotonic seconds; monitor audio stays silent before it
    bool stabilizesStandaloneUACOutputTiming_ = false;
    std::optional<CaptureLateAudioBaselinePending> lateAudioBaselinePending_;

    // Monitor (passthrough) graph state; the graph itself comes with the
    // live-sample work.
    std::mutex passthroughLock_;
    bool passthroughReady_ = false;
    int passthroughSkipFrames_ = 0;
    bool studioPrimaryMonitoring_ = false;
    bool studioSuspendedCaptureMonitoring_ = false;
    bool passthroughPlaybackStarted_ = false;
    std::uint64_t passthroughGeneration_ = 0;
    bool passthroughHasLoggedSourceFormat_ = false;
    bool passthroughHasLoggedBufferFailure_ = false;
    std::uint64_t audioPassthroughStartGeneration_ = 0;
    bool audioPassthroughStartInFlight_ = false;
    platform::WorkItem audioPassthroughRetryWorkItem_;
    platform::WorkItem passthroughStartCheck_;

    // ---- 4K verification ----
    std::mutex fourKVerificationLock_;
    FourKFrameVerifier automaticFourKVerifier_{true};
    FourKFrameVerifier negotiatedFormatVerifier_{true};
    FourKFrameVerifier manualFourKVerifier_{false};
    bool automaticFourKVerified_ = false;
    FourKVerificationReport latestAutomaticFourKReport_;
    FourKVerificationReport latestNegotiatedFormatReport_;
    bool isManualFourKVerificationActive_ = false;
    bool manualFourKAudioDetected_ = false;
    platform::WorkItem manualFourKVerificationWorkItem_;
    bool deferAutomaticFourKForNextSession_ = false;
    std::optional<double> automaticFourKStartupDeferredSessionStart_;
    std::optional<double> automaticFourKStartupAttemptedSessionStart_;
    std::optional<double> pendingFourKAfterAudioRetrySessionStart_;

    // ---- Primary source, output folders ----
    std::shared_ptr<PrimarySourceConfirmationPresenter> confirmationPresenter_;
    PrimarySourceConfirmation primarySourceConfirmation_;
    OutputDirectories outputDirectories_;
    QString customSnapshotDir_;
    QString customRecordingDir_;
    std::mutex latestFrameLock_;
    std::shared_ptr<platform::PixelBuffer> latestScreenshotPixelBuffer_;

    // ---- Recording stand-ins ----
    bool isRecording_ = false;
    std::atomic<bool> isRecordingActive_{false};
    bool holdRecordingStop_ = false;
    std::function<void()> heldRecordingStop_;

    // -- device configuration --
    friend struct DeviceConfigurationTestAccess;  // tests: deferred 4K baseline state, engine queues
    // The graph change of a configuration, once no session runs.
    void continueVideoConfiguration(const std::shared_ptr<platform::CaptureDevice>& device,
                                    const std::optional<platform::CaptureFormatDescription>& targetFormat,
                                    bool isExactMS2130, double configurationStart, bool afterLifecycleStop);
    // Input, format and outputs; false when the configuration stops early.
    bool attachVideoDevice(const std::shared_ptr<platform::CaptureSession>& session,
                           const std::shared_ptr<platform::CaptureDevice>& device,
                           const std::optional<platform::CaptureFormatDescription>& targetFormat,
                           bool isExactMS2130, bool explicitPreset);
    void reportCaptureConnectFailure(const QString& description, const QString& errorDomain, int errorCode);
    bool isConfirmedNativeCaptureSource(const QString& uniqueID) const;
    bool isLifecycleTransitionPending() const;
    // Stand-in until the automatic 4K start-up exists: records each request.
    struct AutomaticFourKStartupRequest {
        QString reason;
        double delaySeconds = 0;
        double sessionStart = 0;
    };
    void scheduleAutomaticFourKStartup(const QString& reason, double delaySeconds, double sessionStart);
    std::vector<AutomaticFourKStartupRequest> automaticFourKStartupRequests_;
};

}  // namespace framewell
