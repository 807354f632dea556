#pragma once

#include "app/diagnostics/CaptureDiagnosticRecorder.h"
#include "capture/ContainerFormat.h"
#include "capture/CoreAudioOutputDevice.h"
#include "capture/FourKFrameVerifier.h"
#include "capture/FourKVerificationReport.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/RecordingBitrate.h"
#include "capture/RecordingCodec.h"
#include "capture/engine/AudioDSPSnapshot.h"
#include "capture/engine/AccountCredentialStore.h"
#include "capture/engine/AccountSessionHooks.h"
#include "capture/engine/AccountSignInFlowFactory.h"
#include "capture/engine/CaptureAudioStateReporter.h"
#include "capture/engine/CaptureDeviceCache.h"
#include "capture/engine/CaptureEngineSettings.h"
#include "capture/engine/CaptureLateAudioBaselinePending.h"
#include "capture/engine/CaptureOutputCallbackGate.h"
#include "capture/engine/CaptureOutputExportGate.h"
#include "capture/engine/CaptureSessionResetDriver.h"
#include "capture/engine/CaptureUILeaseRegistry.h"
#include "capture/engine/CaptureEngineError.h"
#include "capture/engine/EngineCaptureGraph.h"
#include "capture/engine/EngineDeviceOpenEvaluation.h"
#include "capture/engine/EngineFormatRepair.h"
#include "capture/engine/EngineFourKStartupBaseline.h"
#include "capture/engine/EngineFrameTiming.h"
#include "capture/engine/EngineRecorder.h"
#include "capture/engine/EngineSessionLifecycle.h"
#include "capture/engine/ExternalSourceLease.h"
#include "capture/engine/ExternalVideoRenderer.h"
#include "capture/engine/HighlightFrameAnalysis.h"
#include "capture/engine/LatestOnlySingleFlightGate.h"
#include "capture/engine/IOSRemoteControlManager.h"
#include "imaging/looks/LUTOutputRecipe.h"
#include "capture/engine/MacAudioSyncEstimate.h"
#include "capture/engine/MacProColorGradingState.h"
#include "capture/SensitivityPreset.h"
#include "capture/engine/MacPrimarySourceIdentity.h"
#include "capture/engine/MovieFileRecordingPhase.h"
#include "capture/engine/OptionalFeatureSwitches.h"
#include "capture/engine/OutputDirectories.h"
#include "capture/engine/PassthroughPlaybackGraph.h"
#include "capture/engine/PerformanceSuggestion.h"
#include "capture/engine/PhoneSourceCaptureAudioRouteState.h"
#include "capture/engine/PhoneSourceCoordinator.h"
#include "capture/engine/PreviewAudioMeterState.h"
#include "capture/engine/PrimarySourceConfirmation.h"
#include "capture/engine/PrimarySourceConfirmationPresenter.h"
#include "capture/preview/PreviewNSView.h"
#include "capture/engine/RavikLinkSingleFlightGate.h"
#include "capture/engine/RecordingSampleSink.h"
#include "capture/engine/StartupWatchStandIns.h"
#include "capture/engine/StudioMacMediaHub.h"
#include "capture/recording/FourKRecordingWriter.h"
#include "capture/recording/OutputFinalizer.h"
#include "capture/recording/LookFrameRenderer.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "platform/Clock.h"
#include "platform/FileError.h"
#include "platform/MemoryPressure.h"
#include "platform/ProcessLoad.h"
#include "platform/RunFolder.h"
#include "platform/ThermalState.h"
#include "platform/Scheduler.h"
#include "platform/SystemInfo.h"
#include "platform/SerialQueue.h"
#include "platform/WorkItem.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioPlaybackEngine.h"
#include "platform/NotificationCenter.h"
#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureBackend.h"
#include "platform/capture/CaptureSession.h"

#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QUuid>

#include <atomic>

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <utility>
#include <type_traits>
#include <memory>
#include <mutex>
#include <optional>

namespace framewell {

class CaptureDeviceManager;
class CaptureTelemetry;
class EngineRecordingLifecycle;
class EngineReplayBuffer;
class ReplayRingWriter;
class FileLogger;
class L10nManager;
class Resolution4KCoordinator;
namespace platform {
class UserDefaults;
namespace compute {
class ComputeDevice;
}  // namespace compute
}  // namespace platform

// The single-source capture engine: owns the one capture session of the
// single-source workspace and the state around it. One shared instance in the
// application; tests construct their own with injected services.
//
// Threads: every published property and every entry point belongs to the
// main thread unless its comment says otherwise. Session start, stop, reset
// and queued format changes run on the lifecycle queue (EngineSessionLifecycle),
// all graph changes under the graph's recursive mutation lock
// (EngineCaptureGraph).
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
        QString cacheFolder;  // the application's cache folder (replay segments); AppFolders' when empty
        const platform::AudioDevices* audioDevices = nullptr;  // the PulseAudio server when null
        // -- audio passthrough --
        platform::AudioPlaybackEngineFactory audioPlaybackEngineFactory = platform::makePulseAudioPlaybackEngine;
        std::function<std::unique_ptr<platform::AudioConverter>(const platform::AudioStreamDescription& input,
                                                                const platform::AudioStreamDescription& output)>
            audioConverterFactory = platform::AudioConverter::make;
        // -- health --
        // Shared with the system monitor's queue, which samples them.
        std::shared_ptr<platform::ProcessLoad> processLoad;        // /proc/self/stat when null
        std::shared_ptr<platform::MemoryPressure> memoryPressure;  // /proc meminfo and pressure when null
        std::shared_ptr<platform::ThermalState> thermalState;      // /sys thermal zones when null
        std::shared_ptr<OptionalFeatureSwitches> featureSwitches;  // the engine's own (its replay ring) when null
        std::shared_ptr<CaptureAudioStateReporter> audioStateReporter;  // a stand-in when null
        // -- recording outputs --
        ProcessedFrameBus* processedFrameBus = nullptr;    // ProcessedFrameBus::shared() when null
        // Renders looks into finished files and screenshots; none: cannot.
        std::shared_ptr<const LookFrameRenderer> lookRenderer;
    };

    // The application's services: the real capture backend, the standard
    // defaults, the main scheduler, and looks rendered on the compute device
    // given to provideComputeDevice.
    static Services applicationServices();
    // The application's compute device, for the shared engine's look
    // rendering; call before the shared engine is first used.
    static void provideComputeDevice(std::shared_ptr<platform::compute::ComputeDevice> device);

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
    const Resolution4KCoordinator& resolution4K() const { return *resolution4K_; }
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
    void setTerminationOperationID(const QUuid& operationID) { lifecycle_.setTerminationOperationID(operationID); }
    std::optional<QUuid> terminationOperationID() const { return lifecycle_.terminationOperationID(); }
    bool isTerminationPending() const { return lifecycle_.isTerminationPending(); }
    void enqueueAfterLifecycleDrain(std::function<void()> closure);
    void reportConnectTerminal(bool success, const std::optional<QString>& errorCode,
                               const std::optional<QString>& resolution);
    void cancelManualFourKVerification();
    std::uint64_t captureSessionLifecycleGeneration() const { return lifecycle_.generation(); }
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
    std::shared_ptr<platform::CaptureDeviceInput> currentVideoInput() const { return graph_.videoInput; }
    std::shared_ptr<platform::CaptureDeviceInput> currentAudioInput() const { return graph_.audioInput; }
    std::shared_ptr<platform::CaptureOutput> videoDataOutput() const { return graph_.videoDataOutput; }
    std::shared_ptr<platform::CaptureOutput> audioDataOutput() const { return graph_.audioDataOutput; }
    std::shared_ptr<platform::CaptureOutput> movieOutput() const { return graph_.movieOutput; }
    static bool isExternalCaptureCard(const std::shared_ptr<platform::CaptureDevice>& device);

    // ---- Main-window capture control ----
    // The media time stamped by the latest session start; it names the
    // session in every step the window schedules after it.
    double sessionStartTime() const { return lifecycle_.sessionStartTime(); }
    // The captured card was unplugged and has not been recovered since; the
    // window's USB handling sets and clears it.
    bool deviceDisconnected() const { return lifecycle_.deviceDisconnected(); }
    void setDeviceDisconnected(bool disconnected);
    const QString& disconnectedDeviceName() const { return lifecycle_.disconnectedDeviceName(); }
    void setDisconnectedDeviceName(const QString& name);
    // The live picture is gone (the card was unplugged or is being reset).
    void clearLiveFrame();
    // Output callbacks already under way belong to the previous connection
    // from now on and change nothing when they finish.
    void advanceConnectionGeneration();
    // The platform device with this unique id: the device of the current
    // video or audio input, else from the engine's device list as last
    // listed (see refreshCaptureDevices); null when neither holds it or it
    // is no longer connected. Opens no device.
    std::shared_ptr<platform::CaptureDevice> captureDevice(const QString& uniqueID) const;
    // Lists the backend's devices afresh off the main thread; `done` runs on
    // the main thread once captureDevice answers from the new list.
    void refreshCaptureDevices(std::function<void()> done = {});
    // The same for the audio inputs alone; the video devices stay as listed.
    void refreshAudioDevices(std::function<void()> done = {});
    // Runs `work` (device listings, sysfs reads) on the engine's utility
    // queue, off the main thread, then the function it returns (if any) on
    // the main thread; that never runs once the engine is gone. Work runs in
    // the order it was handed in.
    void runOnUtilityQueue(std::function<std::function<void()>()> work) {
        utilityQueue_->async([this, work = std::move(work)] {
            if (std::function<void()> done = work()) {
                post(std::move(done));
            }
        });
    }
    platform::CaptureAuthorizationStatus authorizationStatus(platform::CaptureMediaType type) const;
    // The automatic 4K start-up of a session: deferred until its 1080p
    // baseline is proven, and marked attempted once it ran or was suppressed.
    bool deferAutomaticFourKForNextSession() const { return fourKStartup_.deferForNextSession(); }
    void setDeferAutomaticFourKForNextSession(bool defer) { fourKStartup_.setDeferForNextSession(defer); }
    const std::optional<double>& automaticFourKStartupDeferredSessionStart() const {
        return fourKStartup_.deferredSessionStart();
    }
    const std::optional<double>& automaticFourKStartupAttemptedSessionStart() const {
        return fourKStartup_.attemptedSessionStart();
    }
    void clearAutomaticFourKStartupDeferral() { fourKStartup_.clearDeferral(); }
    void markAutomaticFourKStartupAttempted(double sessionStart) { fourKStartup_.markAttempted(sessionStart); }
    // The automatic check `delaySeconds` from now; a newer request replaces
    // an older one.
    void scheduleAutomaticFourKStartup(const QString& reason, double delaySeconds, double sessionStart);
    // What the card delivered in its negotiated format (read under the
    // verification lock).
    FourKVerificationReport latestNegotiatedFormatReport();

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
    // Asks the device for `format` at `rate` and pins the connections. The
    // repair counts as verified only once the driver's own answer (read back
    // after the device applied the change, which on a running stream means
    // after its restart) is the format and rate asked for. When the device
    // answers at once the verdict is returned; when it applies the change
    // later this returns success for the request and the verdict follows
    // (logged, and to `verdict` on the main queue when given).
    using RepairVerdict = EngineFormatRepair::Verdict;
    std::expected<void, CaptureEngineError> repairFormatAfterStart(const platform::CaptureFormatDescription& format,
                                                                   const std::shared_ptr<platform::CaptureDevice>& device,
                                                                   double rate, RepairVerdict verdict = {});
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

    // ---- Audio outputs ----
    // The system's audio outputs that monitoring can play to, sorted by name;
    // listed at construction.
    const std::vector<CoreAudioOutputDevice>& availableOutputDevices() const { return availableOutputDevices_; }
    // Lists the outputs afresh and publishes the list when it changed.
    void refreshOutputDevices();

    // -- health --
    int systemHealthLevel() const { return systemHealthLevel_; }  // 0 good ... 3 critical
    double systemCPUUsage() const { return systemCPUUsage_; }  // percent, 100 = one processor
    double systemMemoryUsedGB() const { return systemMemoryUsedGB_; }
    double systemMemoryUsage() const { return systemMemoryUsage_; }  // percent of physical memory
    double systemMemoryTotalGB() const { return systemMemoryTotalGB_; }
    const QString& systemChipName() const { return systemChipName_; }
    const QString& systemThermalState() const { return systemThermalState_; }  // localized
    // The last optional work switched off under load; the user switches it
    // back on.
    std::optional<PerformanceSuggestion> performanceSuggestion() const { return performanceSuggestion_; }
    // Publishes the machine's facts, samples now and then every 3 s. Calling
    // it again replaces the timer.
    void startSystemMonitor();
    // Stops the periodic samples (the published facts stay as they are).
    void stopSystemMonitor() {
        sysMonitorTimer_.item.cancel();
        sysMonitorTimer_.item = {};
    }
    // (load per processor in percent, at most 100; processors divided by).
    std::pair<double, int> normalizedCPULoad() const;

    // -- output settings --
    // Each assignment publishes the value and stores it at once under its
    // key, also when it does not change (the audio bit rate's setter sits
    // with the replay settings).
    void setOutputFrameSource(OutputFrameSource source);
    void setScreenshotSizeChoice(ScreenshotSizeChoice choice);
    void setRecordingResolutionLimit(RecordingResolutionLimit limit);
    void setRecordingFrameRateLimit(RecordingFrameRateLimit limit);
    void setRecordingRateControl(RecordingRateControl rateControl);
    void setRecordingHardwareEncoder(bool enabled);
    void setScreenshotImageFormat(ScreenshotImageFormat format);

    // ---- Output folders ----
    QString snapshotDirectory() const;
    QStringList recordedVideoFolders() const;

    // -- recording outputs (shared by recording, replay and the finaliser) --
    // The latest published recording or saved replay, and the published
    // ones newest first (at most 8).
    const std::optional<QString>& lastRecordingURL() const { return lastRecordingURL_; }
    const QStringList& recentRecordingURLs() const { return recentRecordingURLs_; }
    // The verified folder for saved replays (a day folder when organising by date).
    QString replayDirectory();
    // The private folder shared by every run of the application; each run
    // writes its raw files into its own run folder inside it.
    QString outputStagingDirectory() const;
    // This run's folder inside the staging folder, made (0700, with its owner
    // lock held for the engine's lifetime) at the first call; any thread.
    // Errors: the staging folder or the run folder cannot be made.
    std::expected<QString, platform::FileError> stagingRunDirectory() const;
    OutputFinalizer& outputFinalizer() { return *outputFinalizer_; }
    // The start-up work on the output folders, called once by the application
    // after it has won the single-instance check (never by the constructor: a
    // second copy that quits must touch nothing). In the background: makes the
    // capture folders; files of earlier runs whose owner is gone move from the
    // staging folder to "Recovered" in the recordings folder (see
    // OutputPublication::sweepLeftoverStagingFiles), and
    // `stagingRecoveryNotice` tells the user, with a note when some could not
    // be read as a movie; replay segments of ownerless runs are deleted.
    void recoverLeftoverStagingFiles();
    const std::optional<QString>& stagingRecoveryNotice() const { return stagingRecoveryNotice_; }
    ProcessedFrameBus& processedFrameBus() { return *processedFrameBus_; }

    // -- recording state --
    bool isRecording() const;
    // A recording path is busy: a recording generation is live, the
    // movie-file output is starting, recording or finishing, or a
    // sample-buffer writer is open. Any thread.
    bool isRecordingActive() const;
    // Ends the running recording; `completion` runs once the stop has fully
    // finished (at once when nothing records). Any thread: the work always
    // runs on the main thread.
    void stopRecording(std::function<void()> completion = {});
    void stopReplayBuffer();
    void endGameSession();

    // -- recording start and screenshots --
    // Codes of the "RavikFramewell" errors of recording and screenshots.
    static constexpr int alreadyRecordingCode = 10;       // a recording runs or is being finalised
    static constexpr int recordingOutputNotReadyCode = 11;  // the movie-file path has no movie output
    static constexpr int diskSpaceLowCode = 12;           // too little free space to record
    static constexpr int recordingNoFrameCode = 13;       // no frame yet, so the frame size is unknown
    static constexpr int noScreenshotFrameCode = 14;      // a screenshot without any picture (screenshot writer)
    // The base of recording file names when the user gave no usable prefix.
    static constexpr const char* defaultRecordingNameBase = "RV-Video";
    // Longest cleaned prefix in UTF-8 bytes: the staging, partial and backup
    // names built from a recording name must stay within the file system's
    // 255-byte name limit, or a long prefix would only fail at publication.
    static constexpr int maxRecordingNameBaseBytes = 96;

    class RecordingPaths;  // RecordingPaths.h
    using ScreenshotCompletion = std::function<void(std::expected<QString, CaptureEngineError> file)>;

    // Starts a recording of the current source; answers the path the
    // finished file will be published under.
    std::expected<QString, CaptureEngineError> startRecording(const std::optional<QString>& fileNamePrefix,
                                                              RecordingCodec codec, RecordingBitrate bitrate,
                                                              bool pcmAudio, ContainerFormat container,
                                                              const std::shared_ptr<platform::CaptureDevice>& device);
    void takeScreenshot(ScreenshotCompletion completion);
    void requestScreenshotFrame(ScreenshotCompletion completion);
    void suspendGameModeForScreenshot();
    // The recording name's base: the cleaned prefix or "RV-Video".
    static QString recordingNameBase(const std::optional<QString>& prefix);
    // base-yyyyMMdd-HHmmss-XXXXXXXX.mov|mp4 for the given local time and id.
    static QString recordingFileName(const std::optional<QString>& prefix, ContainerFormat container,
                                     const QDateTime& localTime, const QUuid& id);

    // What the enhancement engine reports about its output (any thread): the
    // process-wide switch, the size of the picture entering the chain, and
    // while it renders, the size of the picture it puts out (what the preview
    // shows) and whether frame generation blends in-between frames.
    struct EnhancementOutputState {
        bool isEnabled = false;
        std::optional<QSize> sourceExtent;
        std::optional<QSize> outputExtent;
        bool frameGenerationBlends = false;
    };
    void setEnhancementOutputState(EnhancementOutputState state);
    // What the engine was last told (any thread).
    EnhancementOutputState enhancementOutputState() const {
        std::lock_guard guard(outputLookLock_);
        return enhancementOutputState_;
    }

    // -- recording state (published, main thread) --
    bool isFinalizingRecording() const;
    MovieFileRecordingPhase movieFileRecordingPhase() const;
    std::optional<QDateTime> recordingStartedAt() const;
    double recordingDuration() const;
    std::int64_t recordedFileSize() const;
    const std::optional<QString>& diskSpaceWarning() const;
    // The publication path of the latest recording.
    const QString& lastRecordingPath() const;
    // What the sample-buffer writer records while it runs.
    struct RecordingOutput {
        int width = 0;
        int height = 0;
        int fps = 0;
        bool includesGeneratedFrames = false;
        friend bool operator==(const RecordingOutput&, const RecordingOutput&) = default;
    };
    const std::optional<RecordingOutput>& activeRecordingOutput() const;
    // Every recording takes the next generation; reports of any other
    // generation than the active one change nothing.
    std::uint64_t recordingLifecycleGeneration() const;
    std::optional<std::uint64_t> activeRecordingGeneration() const;

    // -- recording folders and checks --
    // The refusal text when the home volume has too little space to record;
    // sets the low-space warning (never clears it) when space is short.
    std::optional<QString> checkRecordingDiskSpace();
    // Free bytes on the volume of the user's home folder; none when unknown.
    using FreeSpaceProbe = std::function<std::optional<std::int64_t>()>;
    void setHomeVolumeFreeSpaceProbe(FreeSpaceProbe probe);
    // The user's own recording folder; empty: none.
    void setCustomRecordingDirectory(const QString& path);
    // The user's own snapshot folder; empty: none.
    void setCustomSnapshotDirectory(const QString& path);
    // The folder the settings ask for; nothing is created or tested.
    QString preferredRecordingDirectory() const;
    // The verified folder for a new recording (created as needed).
    QString recordingDirectory();
    // Where recordings go as the user should see it: the folder verified at
    // the last start while the settings still ask for the same folder.
    QString recordingDirectoryForDisplay() const;
    QString storageRootPath() const;
    // A new private staging file for an output published at `finalURL`:
    // "raw-<UUID>.<extension of finalURL>" in the staging folder (0700).
    std::expected<QString, CaptureEngineError> rawStagingURL(const QString& finalURL) const;
    // The look recipe a finished file of `generation` is rendered with.
    LUTOutputRecipe frozenOutputRecipe(std::uint64_t generation) const;

    // -- recording samples and reports --
    // Any thread: a capture, external or pushed processed sample for the
    // sample-buffer writer (or, while the movie-file output records, the
    // look timeline). `sourceGeneration`: the external source's generation.
    void appendFourKRecordingSample(const platform::SampleBuffer& sample, bool isVideo,
                                    std::optional<std::uint64_t> sourceGeneration,
                                    const std::optional<ProcessedFrame>& processedFrame = std::nullopt);
    void setFourKRecordingExternalSourceGeneration(std::optional<std::uint64_t> generation);
    // The ingest sink whose writer and replay calls reach this engine (the
    // telemetry and monitor calls stay idle).
    std::shared_ptr<RecordingSampleSink> makeRecordingSampleSink();
    // The movie-file output's reports (any thread; handled on the main queue).
    struct MovieFileRecordingError {
        QString domain;
        int code = 0;
        QString description;
        QString underlyingDomain;  // empty: none
        int underlyingCode = 0;
    };
    static constexpr const char* movieFileErrorDomain = "AVFoundationErrorDomain";
    void movieFileRecordingDidStart(const QString& url);
    void movieFileRecordingDidFinish(const QString& url, std::optional<MovieFileRecordingError> error);
    void handleMovieRecordingStarted(const QString& url);
    void handleMovieRecordingFinished(const QString& url, const std::optional<MovieFileRecordingError>& error);
    void handleFourKWriterFinished(std::uint64_t generation, const FourKRecordingFinish& finish);
    // Whether a finished raw file opens as a movie; asked on the utility
    // queue, never on the main thread. None: the movie reader answers.
    using RecordedMovieProbe = std::function<bool(const QString&)>;
    void setRecordedMovieProbe(RecordedMovieProbe probe);
    // Returns `generation` to idle once its file is finished with; ignored
    // (and logged) for any generation but the active one. Main thread.
    void completeRecordingGeneration(std::uint64_t generation, const std::optional<QString>& rawURL);
    class HighlightShadowRecorder;  // HighlightShadowRecorder.h
    void setHighlightShadowRecorder(std::shared_ptr<HighlightShadowRecorder> recorder);
    // Where the sample-buffer writer is finished (tests hold it to keep a
    // stop pending).
    platform::SerialQueue& recordingFinishQueue();
    // What stays outside the engine: the movie-file output, the screenshot
    // writer and the usage reports; the engine's own EngineRecordingPaths until given.
    void setRecordingPaths(std::shared_ptr<RecordingPaths> paths);
    RecordingPaths& recordingPaths();

    // -- screenshots --
    // Any thread: the latest captured frame (NV12 or BGRA), none before the
    // first one. The frame is shared and never written.
    std::shared_ptr<platform::PixelBuffer> latestFrameSnapshot();

    // -- start-up diagnostics and signal watch --
    // The processor's name for diagnostics: the model name, else the chip
    // name, else "Apple Silicon" above four processors, else `unknownText`.
    static QString hostProcessorName(const platform::SystemInfo& info, const QString& unknownText);
    QString hostProcessorName() const;  // of this machine
    // Starts the play-time clock: `gameSessionDuration` counts the seconds
    // since now, refreshed every second.
    void startGameSession();

    // -- 4K switching --
    // Entry points of the 4K upgrade; a request that may not run now is
    // dropped or queued as the log tells.
    void requestFourKUpgrade(const QString& reason, bool isExplicit);
    void requestFourKSixtyFPSTest();
    // The coordinator's onDisabledByUser: re-applies the pre-4K format.
    void restoreFormatAfterFourKDisabled();
    // The HDMI signal of `videoDeviceID` locked while its USB audio endpoint
    // still has to deliver: records (and returns) the pending late-audio
    // baseline of this session, or nothing when none is due.
    std::optional<CaptureLateAudioBaselinePending> isDeferredStartupBaselineDue(const QString& videoDeviceID,
                                                                                double sessionStart);
    // Measures what the card delivers for `durationSeconds` and publishes
    // the verdict as a manual report; a new start restarts the measurement.
    void startManualFourKVerification(double durationSeconds);
    // The replay ring was paused for a 4K format switch and does not run
    // again yet.
    bool isReplayPausedForFourK() const { return isReplayPausedForFourK_; }

    // -- replay control, studio reservation, account hooks --
    // Replay ring: starts a new ring generation when replay is on, the
    // capture runs and neither the studio program nor its reservation holds
    // the outputs; the stop also runs when no ring runs.
    void startReplayBuffer();
    QString replayQualityText() const;  // e.g. "1920×1080 · 8Mbps"
    bool isReplayBuffering() const;
    bool isReplayReady() const;
    // The maker of the ring's segment writers; movie files unless replaced
    // (tests). Main thread, before the ring starts.
    void setReplayRingWriter(std::shared_ptr<ReplayRingWriter> writer);
    // Setters assign the published value (clamped where the setting offers a
    // range), then persist exactly that value.
    void setReplaySeconds(int seconds);
    // The instant-replay switch: stored, then the ring follows it (started
    // when on and a session runs, stopped when off).
    void setReplayEnabled(bool enabled);
    void setRecordingAudioBitrate(RecordingAudioBitrate bitrate);
    void setHighlightAutoSave(bool value);
    void setHighlightAudioEnabled(bool value);
    void setHighlightVisualEnabled(bool value);
    void setHighlightExtendSeconds(int seconds);
    void setHighlightHourlyLimitEnabled(bool value);
    void setHighlightHourlyLimitCount(int count);
    // Play time, health and highlights.
    double totalPlayTime() const { return settings_.totalPlayTime; }
    double gameSessionDuration() const { return gameSessionDuration_; }  // seconds of the running play-time clock
    QString systemHealthLabel() const;
    // Saves within the last hour; a save dated in the future (the clock was
    // set back) does not count, so it can never hold the limit shut.
    int highlightSavesInLastHour() const;
    void noteHighlightSaved(const QDateTime& when);  // the live save path
    // Hands the monitor audio to the studio (true) or takes it back.
    void setStudioPrimaryMonitoring(bool studioOwnsMonitor);
    // Studio output reservation: while one owner holds it the engine starts
    // no recording and no replay ring.
    bool reserveStudioOutput(const QUuid& owner);
    void releaseStudioOutput(const QUuid& owner);
    void setStudioStreaming(bool streaming, const QUuid& owner);
    bool isStudioStreaming() const { return isStudioStreaming_; }
    // Recording pause: pauses or resumes the running recording; nothing
    // while none runs or while the movie output is still starting.
    void togglePause();
    bool isPaused() const;
    // Account session hooks. The account client hands over its hooks (and,
    // optionally, the credential store and its sign-in flow factory) at
    // start; the engine then installs fatalInvalidationHandler() on the
    // hooks' token provider and removes it from hooks it is given instead.
    // Null arguments keep the built-in defaults: no account service, the
    // keychain store, flows that stay idle.
    void setAccountSessionHooks(std::shared_ptr<AccountSessionHooks> hooks,
                                std::shared_ptr<AccountCredentialStore> tokenStore,
                                std::shared_ptr<AccountSignInFlowFactory> signInFlows = nullptr);
    // Runs handleFatalAuthInvalidation() while the engine exists and answers
    // false once it is gone: it holds the engine weakly, so the token
    // provider may keep it longer than the engine lives.
    FatalAuthInvalidationHandler fatalInvalidationHandler();
    // A sign-in flow for the account panels: the client of `endpoint`, else
    // a placeholder of `region` (else of the given store's credential, the
    // signed-in endpoint, the stored credential or the home region, in that
    // order); the engine's credential store unless `tokenStore` is given.
    std::shared_ptr<AccountSignInFlow> makeSignInFlow(std::optional<AccountServiceEndpoint> endpoint,
                                                      AccountSignInFlowSetup::BrowserStep browserStep,
                                                      std::shared_ptr<AccountCredentialStore> tokenStore,
                                                      std::optional<QString> region);
    // The OAuth base address of a sign-in flow whose region has no endpoint
    // yet: a reserved host that never resolves.
    static constexpr const char* placeholderAccountBaseURL = "https://account-endpoint.invalid/api";
    AccountCredentialStore& accountTokenStore();
    std::optional<AccountServiceEndpoint> accountEndpoint();
    QCoro::Task<TokenRevocationResult> revokeRefreshToken(std::optional<AccountServiceEndpoint> endpoint,
                                                          QString refreshToken);
    // Logs the user out after the account service declared the session
    // invalid; false when the session had already moved on.
    bool handleFatalAuthInvalidation(const QString& accountID, std::uint64_t sessionRevision,
                                     const QString& reasonCode);

    // Blocks until the engine's own serial queues (lifecycle, background
    // evaluation) have run everything queued before the call. For tests and
    // shutdown; never call it from one of those queues.
    void waitForQueuedWork();

    // -- replay ring --
    // Saves the last `seconds` of the ring; any thread, returns at once. A
    // highlight dump passes `urlCallback`: it receives the published file and
    // the host media time at which the segment was taken (or neither when
    // the save failed) before `completion`. `completion` runs exactly once:
    // on the main thread for a successful user save, else on a worker thread.
    using ReplayURLCallback = std::function<void(std::optional<QString> url, std::optional<double> handOverTime)>;
    void requestReplaySave(ReplayURLCallback urlCallback, std::function<void(bool saved)> completion, double seconds);
    bool replayJustSaved() const;
    // The window told of the saved replay: the flag is down until the next
    // save. Main thread.
    void clearReplayJustSaved();
    // The text key of the last failed user save's message, or none.
    const std::optional<QString>& replaySaveFailureKey() const;
    // Hands one sample to the ring; any thread, never blocks. The capture
    // path passes no generation; phone sources pass their generation; the
    // bus's pushes pass their frame. Dropped unless the ring accepts the
    // sample's source.
    void appendReplaySample(const platform::SampleBuffer& sample, bool isVideo,
                            std::optional<std::uint64_t> externalGeneration,
                            const std::optional<ProcessedFrame>& processedFrame = std::nullopt);
    // The phone source whose samples the ring takes; none: the capture
    // device's. Any thread.
    void setReplayExternalSourceGeneration(std::optional<std::uint64_t> generation);

    // -- A/V telemetry and 4K verification --
    // Fed by the per-sample path and the external entry points with each
    // admitted sample and the host time its callback began. Audio calls come
    // from one queue at a time, video calls likewise.
    void recordAudioTelemetry(const platform::SampleBuffer& sample, double callbackTime);
    void recordVideoTelemetry(const platform::SampleBuffer& sample, double callbackTime);
    void recordFourKVerificationSample(const platform::SampleBuffer& sample, std::int32_t width, std::int32_t height,
                                       double callbackTime);
    // Any thread. The reset is a request: the queue that delivers the
    // samples applies it before it measures its next sample, so the windows
    // keep a single writer.
    void resetAudioTelemetry();
    void resetVideoTelemetry();
    // A session start (main thread): both windows and their last
    // presentation times start afresh, and a pending audio-state check of
    // the previous session is dropped.
    void resetSessionTelemetry();
    // The audio road's part of the verification (audio queue): the time of
    // the latest audio sample, and audio heard by a running manual check.
    void noteAudioForFourKVerification(double callbackTime);
    // The longest audio callback of the current window (audio queues).
    void noteAudioCallbackWork(int milliseconds);
    // The audio track summary ("48 kHz · 2 ch"), published on the main
    // thread when it differs; any thread.
    void publishActiveAudioTrackSummary(std::optional<QString> summary);
    const std::optional<QString>& activeAudioTrackSummary() const { return activeAudioTrackSummary_; }
    // The monitor's delivery counters as the audio telemetry line reports
    // them: (pending deliveries, dropped deliveries).
    std::pair<int, int> passthroughDeliveryCountsForTelemetry() const;

    // -- highlight settings --
    // Main thread. Each setter assigns the published value and persists it
    // as given; only loading clamps the sensitivities.
    void setHighlightAudioSensitivity(double value);
    void setHighlightVisualSensitivity(double value);
    void setHighlightRandomMinutes(int minutes);
    void setHighlightCooldownSeconds(int seconds);
    void setHighlightSaveSeconds(int seconds);
    // Persists the random trigger and, while detection is on, restarts its
    // timer (which runs only while the trigger is on).
    void setHighlightRandomEnabled(bool enabled);
    // The detection and OCR switches: assign, then apply.
    void setHighlightDetectionEnabled(bool enabled);
    void setHighlightAIEnabled(bool enabled);
    // Reactions to a switch already assigned in settings(): persist it and
    // start or stop what it governs.
    void applyHighlightDetectionEnabled();
    void applyHighlightAIEnabled();
    // The periodic trigger: cancelled, then restarted every hlRandomMinutes
    // minutes while the random trigger is on.
    void startRandomHighlightTimer();
    bool isRandomHighlightTimerRunning() const { return randomHLTimer_.isValid() && !randomHLTimer_.isCancelled(); }
    // What a tick of the periodic trigger fires; the live highlight capture
    // installs its save request here. Nothing until then.
    void setRandomHighlightTrigger(std::function<void()> trigger) { randomHighlightTrigger_ = std::move(trigger); }
    // Starts the highlight classifier when shadow capture or detection with
    // OCR wants it.
    void prepareHighlightClassifier();
    int highlightCount() const { return highlightCount_; }
    int highlightSavedCount() const { return highlightSavedCount_; }
    const QList<SensitivityPreset>& sensitivityPresets() const { return sensitivityPresets_; }

    // -- colour grading --
    // The user's grading (main thread). Setting it persists it and brings
    // the preview's look in step after a short pause; holding the original
    // shows the preview without any look at once.
    const MacProColorGradingState& proColorGrading() const { return proColorGrading_; }
    bool proColorHoldOriginal() const { return proColorHoldOriginal_; }
    void setProColorGrading(MacProColorGradingState state);
    void setProColorHoldOriginal(bool hold);
    // Recomputes the preview look from the grading, the hold switch and the
    // live LUT selection: at once, or after 0.04 s without another request.
    void scheduleProColorPreviewSync(bool immediate);

    // -- audio passthrough --
    // Queues `sample` for the monitor (any thread, returns at once); dropped
    // while 128 deliveries are pending. `externalGeneration` is the phone
    // source's delivery generation, none for the capture device's audio.
    void enqueuePassthroughAudio(const platform::SampleBuffer& sample, std::optional<std::uint64_t> externalGeneration);
    // Samples refused because the monitor's delivery queue was full; any thread.
    int passthroughDeliveryDropCount() const;

    // -- external source ingest --
    // A phone or link source feeds the engine through a lease: only the
    // lease in force may deliver, everything else is dropped. Activation,
    // hold and name run on the main thread (called elsewhere they re-post
    // themselves); deliveries come from the phone source's queues.
    //
    // Makes the phone session `owner` the source and returns its lease;
    // refuses (and sets lastError) while a recording runs or a recording
    // path is busy, and refuses silently unless `identity` is the confirmed
    // primary source. The first activation suspends the capture card's audio
    // route and pauses a running replay ring until the phone's picture size
    // is known. `audioPrerollSeconds` is the monitor preroll for the phone's
    // audio (at least 0.04 s); `previewVideoDelaySeconds` holds the preview
    // back (negative counts as 0). Called off the main thread it re-posts
    // itself and returns none.
    std::optional<ExternalSourceLease> activatePhoneSource(const QUuid& owner, const QString& displayName,
                                                           const MacPrimarySourceIdentity& identity,
                                                           double audioPrerollSeconds,
                                                           double previewVideoDelaySeconds);
    // Waiting for the first picture of the source just activated.
    bool isInitializing() const { return isInitializing_; }
    // Ends `lease` when it is still in force and keeps the external source
    // selected with a black picture until the next lease.
    void holdExternalSourceBlack(const ExternalSourceLease& lease);
    // Starts the monitor audio for the source of `lease` when none runs.
    void requestExternalMonitorAudio(const ExternalSourceLease& lease);
    void deliverExternalVideo(const platform::SampleBuffer& sample, const ExternalSourceLease& lease);
    void deliverExternalAudio(const platform::SampleBuffer& sample, const ExternalSourceLease& lease);
    void setExternalSourceName(const QString& name, const ExternalSourceLease& lease);
    bool externalVideoSourceUnavailable() const { return externalVideoSourceUnavailable_; }
    const QString& externalVideoSourceName() const { return externalVideoSourceName_; }
    // Game mode spares the screenshot cache and the meter; any thread.
    void setGameMode(bool enabled) { isGameMode_.store(enabled); }
    bool isGameMode() const { return isGameMode_.load(); }
    // Drops the external source and returns to the capture device: every
    // lease issued so far stops being current, the writers and the monitor
    // stop taking the phone's samples, the audio state is reset and every
    // preview view hides its external layer. The running state, the device
    // names and the replay ring stay as they are. Main thread.
    void resetExternalVideoSourceState();
    // The capture card's audio route as it stands: the card's own sound, a
    // separate device paired with it, or none.
    PhoneSourceCaptureAudioRouteState currentCaptureAudioRouteState() const;
    // Mutes the monitor for a second, stops it and clears the audio
    // received, level and first-audio state. Main thread.
    void resetCaptureAudioState();
    // Publications of the phone path; each writes only while `lease` is
    // current. Main thread, except publishExternalAudioLevel (any thread,
    // applied on the main queue).
    void applyExternalMeasuredFPS(const ExternalSourceLease& lease, double framesPerSecond);
    // Also starts the replay ring that the activation paused for the phone.
    void applyExternalResolution(const ExternalSourceLease& lease, QSize dimensions);
    void markExternalAudioReceived(const ExternalSourceLease& lease);
    void publishExternalAudioLevel(const ExternalSourceLease& lease, double level);
    // Starts the monitor for the phone's audio when `lease` is current and
    // no monitor runs. Main thread.
    void startPassthroughForExternalAudio(const ExternalSourceLease& lease);

    // Registers a preview view (main thread): its external renderer gets
    // every phone frame while the view lives, pointer input on its phone
    // picture goes back to the phone, and it shows its external layer while
    // a phone source is active. `primary` marks the main window's view.
    // Registering a view again keeps one entry for it.
    void registerPreviewView(PreviewNSView* view, bool primary);
    PreviewNSView* previewView() const { return previewView_.data(); }
    // The phone-source coordinator and the iOS remote control the pointer
    // routes use; main thread. A null argument keeps the current one (at
    // first stand-ins that offer no control).
    void setPreviewControlRoutes(std::shared_ptr<PhoneSourceCoordinator> phoneSource,
                                 std::shared_ptr<IOSRemoteControlManager> iosRemoteControl);
    PhoneSourceCoordinator& phoneSource();
    // The studio, recording and highlight sides of the ingest; main thread,
    // before the first activation. A null argument keeps the current one.
    void setExternalIngestCollaborators(std::shared_ptr<StudioMacMediaHub> mediaHub,
                                        std::shared_ptr<RecordingSampleSink> recordingSink,
                                        std::shared_ptr<HighlightFrameAnalysis> highlightAnalysis);
    // The mono level (RMS, 0...1) of a linear PCM buffer; 0 for anything else.
    static double audioLevel(const platform::SampleBuffer& sample);

    // -- per-sample path --
    // Any thread. Whether highlight detection wants analysed frames and
    // audio levels (detection on while a recording or the replay ring
    // runs), and whether the highlight shadow recorder is to be fed (shadow
    // capture on while a recording that is not finishing or the replay ring
    // runs). Both read the published values as the main thread last
    // announced them.
    bool wantsHighlightFrames() const;
    bool shouldRunHighlightDetection() const;
    // Any thread: an analysis of a capture frame may still take effect: the
    // callback's generation and output are current and no external source
    // has taken over since (`sourceGeneration` unchanged).
    bool isLocalFrameDeliveryCurrent(std::uint64_t outputID, std::uint64_t callbackGeneration,
                                     std::uint64_t sourceGeneration);
    // The highlight side's entries for one analysed source (any thread):
    // each drops what arrives under a lease that is no longer current.
    void handleAudioSpike(const FrameAnalysisSourceLease& lease, double level);
    void handleVisualChange(const std::shared_ptr<platform::PixelBuffer>& frame, const FrameAnalysisSourceLease& lease);
    void handleClassifierEvent(const HighlightFrameAnalysis::ClassifierEvent& event,
                               const FrameAnalysisSourceLease& lease);
    // Published (main thread): the capture pixel format as four characters
    // ("420v"), refreshed once a second.
    const QString& activePixelFormat() const { return activePixelFormat_; }

    // -- preview layers --
    // Detaches a capture preview layer that a preview view retired from its
    // session, under captureGraphMutationLock; runs on the lifecycle queue.
    void detachCapturePreviewLayer(const std::shared_ptr<platform::CaptureVideoPreviewLayer>& layer);
    // The retirement handler for the engine's preview views: queues
    // detachCapturePreviewLayer on the lifecycle queue (main thread).
    PreviewNSView::LayerRetirementHandler capturePreviewLayerRetirementHandler();

    // -- audio settings --
    // The monitor's and the capture audio's settings (published in
    // settings()). Each setter runs on the main thread: it assigns the value
    // (a number outside its range, or not a number, becomes the nearest
    // bound or the default), persists exactly that value, also when it did
    // not change, and applies it at once.
    void setSelectedOutputDeviceUID(const QString& uid);  // empty: the system's default output
    void setMonitorVolume(double volume);
    void setInputGainDB(double gainDB);
    void setLimiterEnabled(bool enabled);
    void setChannelMode(AudioChannelMode mode);
    void setNoiseGateThresholdDB(double thresholdDB);
    void setAudioSyncOffsetMs(double offsetMs);
    void setApplySyncOffsetToRecording(bool apply);
    void setAudioSyncMode(MacAudioSyncMode mode);
    void setAudioSyncManualTrimMs(double trimMs);
    // The audio processing settings as one consistent copy; any thread. The
    // audio paths read the settings only through it, once per buffer.
    AudioDSPSnapshot audioDSPSnapshot() const;
    // Recomputes the A/V sync estimate from the mode, the trim, the frame
    // rate and the enhancement engine's latency; moves the sync offset to
    // the estimate and, unless the mode is off, applies it to recordings.
    void refreshAudioSyncEstimate();
    const MacAudioSyncEstimate& lastAudioSyncEstimate() const { return lastAudioSyncEstimate_; }
    // The enhancement engine's live telemetry as the estimate reads it; none
    // while the engine reports none. Read at the next refresh.
    void setEnhancementSyncTelemetry(std::optional<MacAudioSyncEstimate::EnhancementTelemetry> telemetry);
    // How the monitor's delay unit is set for a sync offset: only a positive
    // offset delays the monitored sound, and up to half a millisecond the
    // unit stays transparent.
    struct MonitorDelayTuning {
        double delaySeconds = 0;
        double wetDryMix = 0;  // percent
        friend bool operator==(const MonitorDelayTuning&, const MonitorDelayTuning&) = default;
    };
    static MonitorDelayTuning monitorDelayTuning(double offsetMs);
    // The first clean-up when the main window closes: releases every window
    // lease and relock handler, the pending relock reload and a pending
    // audio-attach retry.
    void prepareForWindowClose();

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
    // Evaluates the device the last configuration added, once; the start
    // completion calls it, so the evaluation sees the start's answer.
    void evaluatePendingDeviceOpen();
    std::unique_ptr<EngineDeviceOpenEvaluation> makeDeviceOpenEvaluation();
    void completeDeferredStartupBaseline(bool baselineRestored, double sessionStart);

    // Format internals.
    std::expected<void, CaptureEngineError> setDeviceFrameDuration(platform::CaptureFrameDuration duration,
                                                                   platform::CaptureDevice& device);
    std::expected<void, CaptureEngineError> pinOutputConnectionFrameDuration(platform::CaptureFrameDuration duration);
    void commitFormatConfiguration(platform::CaptureDevice& device, QSize target);
    void resetFourKVerifiersAfterFormatChange();
    void bumpFormatChangeCounter();
    std::unique_ptr<EngineFormatRepair> makeFormatRepair();
    std::vector<platform::CaptureConnection*> outputVideoConnections() const;
    // -- format changes --
    // Device locked by the caller; throws (FrameworkException) like the setters.
    void applyDeviceFormatAndFrameDuration(platform::CaptureDevice& device,
                                           const platform::CaptureFormatDescription& format,
                                           platform::CaptureFrameDuration duration, bool useFormatMaximum);
    CaptureEngineError studioCaptureBusyError() const;
    std::optional<CaptureEngineError> userFormatChangeRefusal() const;
    friend struct FormatChangeTestAccess;  // tests: the 4K verifiers around a format change

    // Audio internals.
    void scheduleUACAttachRetry(const std::shared_ptr<platform::CaptureDevice>& audioDevice, bool wantPassthrough,
                                int attempt);
    void performUACAttachRetry(const QString& audioUniqueID, std::weak_ptr<platform::CaptureDevice> device,
                               int attempt, bool wantPassthrough);
    void handleCaptureSessionRuntimeError(const platform::Notification& notification);
    // Ends the session when the picture's stream failed for any reason but
    // a disconnect; true when the failure was the picture device's.
    bool endSessionForFailedVideoStream(const platform::CaptureSession& current, const QVariantMap& info);
    void performAudioRuntimeRecovery(std::weak_ptr<platform::CaptureSession> session, const QString& videoUniqueID,
                                     const QString& audioUniqueID, bool wantPassthrough);
    // Looks an audio input up afresh by its unique id on the utility queue
    // (a listing asks the sound server, which the main thread must not wait
    // for) and hands it, or null, to `found` on the main thread, unless a
    // newer lookup or a cancelled retry or recovery has made it stale.
    void findAudioDevice(const QString& uniqueID, std::function<void(std::shared_ptr<platform::CaptureDevice>)> found);
    std::uint64_t audioDeviceLookupGeneration_ = 0;  // main thread
    friend struct DeviceCacheTestAccess;  // tests: the audio endpoint lookup
    void schedulePassthroughStartCheck();
    void cancelAudioPassthroughRetry();
    void resetPassthroughPlaybackState();
    void resetPassthroughPlaybackStateLocked();  // passthroughLock_ held
    // The player's scheduling progress only (not the preroll or the output
    // rate), with a new playback generation; passthroughLock_ held.
    void resetPassthroughPlayerProgressLocked();
    // Sample callbacks from the capture outputs, on their delivery queues:
    // the per-sample path (PreviewSessionStoreSamples.cpp).
    void handleCaptureSample(platform::CaptureOutput& output, const platform::SampleBuffer& sample);
    std::shared_ptr<platform::CaptureOutput> makeAudioDataOutputWithDelegate();
    // After an output is unregistered from the callback gate and removed
    // from the session: the engine lets go of it once the callbacks admitted
    // before have ended (at once when none runs), so none still runs when
    // it is released. The main thread never waits for them: the last one
    // posts the release, and after the gate's idle bound a timer releases
    // it anyway and logs (PreviewSessionStoreOutputRelease.cpp).
    void releaseOutputWhenIdle(std::shared_ptr<platform::CaptureOutput> output);
    friend struct OutputReleaseTestAccess;  // tests: the gate, the audio output
    // -- audio input --
    friend struct AudioAttachTestAccess;  // tests: the monitor stand-in, phone source flag, mute time
    // How the re-attach of the audio graph ended, which decides the follow-up.
    enum class AudioGraphOutcome {
        attached,           // embedded, standalone or muxed fallback in place
        disabled,           // no audio route wanted or available
        failedNoMonitor,    // retry; the monitor is not started
        failedWithMonitor,  // input kept without an output; retry and monitor
    };
    // Inside begin/commitConfiguration with graph_.mutationLock held.
    AudioGraphOutcome rebuildAudioGraph(platform::CaptureSession& session,
                                        const std::shared_ptr<platform::CaptureDevice>& videoDevice,
                                        bool videoCarriesAudio, bool useEmbedded,
                                        const std::shared_ptr<platform::CaptureDevice>& audioDevice);
    bool addAudioDataOutput(platform::CaptureSession& session);
    void publishEmbeddedAudioName(const std::shared_ptr<platform::CaptureDevice>& videoDevice);
    // An audio engine is built (main thread).
    bool passthroughGraphRunning_ = false;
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
    std::unique_ptr<platform::AudioDevices> ownedAudioDevices_;
    const platform::AudioDevices& audioDevices_;

    // ---- Capture objects ----
    // The session, its inputs and outputs, the outputs' queues and the
    // graph's mutation lock: EngineCaptureGraph.{h,cpp}.
    EngineCaptureGraph graph_;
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
    std::atomic<bool> isExternalVideoSourceActive_{false};  // read by the phone source's queues

    // ---- Lifecycle ----
    // The lifecycle queue, the generation, the termination operation, the
    // session's start and connect attempt, the disconnect banner:
    // EngineSessionLifecycle.{h,cpp}. Made where the lifecycle queue was, so
    // the queue is still made before the utility queue and goes after it.
    EngineSessionLifecycle lifecycle_;
    // Background work off the main thread that is not part of the lifecycle
    // (the device-open evaluation, the device listings).
    std::shared_ptr<platform::SerialQueue> utilityQueue_;  // "ravik.capture.utility"
    std::unique_ptr<CaptureDeviceCache> deviceCache_;      // lists on utilityQueue_
    std::unique_ptr<EngineDeviceOpenEvaluation> deviceOpenEvaluation_;  // works on utilityQueue_
    std::unique_ptr<EngineFormatRepair> formatRepair_;
    CaptureOutputCallbackGate captureOutputCallbackGate_;
    std::unique_ptr<CaptureSessionResetDriver> captureSessionResetDriver_;
    CaptureUILeaseRegistry captureUILeaseRegistry_;
    platform::WorkItem signalWatchTimer_;

    // ---- Audio input ----
    platform::WorkItem audioAttachRetryWorkItem_;
    std::optional<QString> audioAttachRetryVideoUID_;
    platform::NotificationCenter::Observation captureRuntimeErrorObserver_;
    platform::WorkItem audioRuntimeRecoveryWorkItem_;
    double lastAudioRuntimeRecoveryAt_ = 0;
    std::atomic<double> audioMuteUntil_{0};  // monotonic seconds; monitor audio stays silent before it
    std::atomic<bool> stabilizesStandaloneUACOutputTiming_{false};  // read by the monitor's delivery queue

    // ---- Audio outputs ----
    std::vector<CoreAudioOutputDevice> availableOutputDevices_;
    // The sound server's outputs by display name (case-insensitively, then
    // unique id); empty when the server cannot be asked.
    std::vector<CoreAudioOutputDevice> enumerateAudioOutputDevices() const;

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

    // -- audio passthrough --
    friend struct AudioPassthroughTestAccess;  // tests: the monitor's state and delivery queue
    // Graph build, bounded retries (main thread).
    void startAudioPassthroughGraph(int attempt, std::uint64_t generation);
    void retryAudioPassthroughStart(int attempt, std::uint64_t generation,
                                    const std::optional<platform::AudioPlaybackError>& error, const QString& reason);
    void invalidateAudioPassthroughStart();
    // Stops the player and the engine and forgets them (main thread).
    void tearDownPassthroughGraph();
    // The running engine's main volume and delay line from the settings;
    // nothing without an engine (main thread).
    void applyMonitorVolumeToGraph();
    void retuneMonitorDelayUnit();
    // The per-buffer path (delivery queue).
    void processPassthroughBuffer(const platform::SampleBuffer& sample, std::optional<std::uint64_t> externalGeneration,
                                  std::uint64_t generation);
    std::shared_ptr<platform::AudioConverter> ensurePassthroughConverter(
        const platform::AudioStreamDescription& input, const platform::AudioStreamDescription& output,
        const std::shared_ptr<platform::AudioConverter>& current);
    void schedulePassthroughBuffer(const platform::SampleBuffer& buffer, double outputRate,
                                   const std::shared_ptr<platform::AudioPlaybackEngine>& engine,
                                   std::uint64_t generation);
    void evaluatePassthroughPreroll(int frames, std::uint64_t generation,
                                    const std::shared_ptr<platform::AudioPlaybackEngine>& engine);
    void startPassthroughPlayback(const std::weak_ptr<platform::AudioPlaybackEngine>& player, std::uint64_t generation,
                                  std::int64_t scheduledFramesAtDecision, std::int64_t bufferedMs);
    // Posts a full rebuild that runs only if the engine is still there and
    // still stopped.
    void requestPassthroughRebuildIfEngineStopped();
    void postPassthroughRebuild();
    // The first buffer failure after a reset is logged, the rest are not.
    void logPassthroughBufferFailureOnce(const QString& message);
    int passthroughPrerollFrameCount(double outputRate) const;  // passthroughLock_ held
    // Written on the main thread under passthroughLock_; the delivery queue
    // takes a reference under the lock.
    std::shared_ptr<platform::AudioPlaybackEngine> audioEngine_;
    // Under passthroughLock_.
    std::optional<platform::AudioStreamDescription> passthroughFormat_;
    std::shared_ptr<platform::AudioConverter> passthroughConverter_;
    std::optional<std::pair<std::uint64_t, std::int64_t>> passthroughStartExcessDiscard_;  // (generation, frames)
    // Only the two delivery counters; never held with another lock.
    mutable std::mutex passthroughDeliveryPendingLock_;
    int passthroughDeliveryPendingCount_ = 0;
    int passthroughDeliveryDropCount_ = 0;
    static constexpr int passthroughDeliveryPendingLimit = 128;
    std::unique_ptr<platform::SerialQueue> passthroughDeliveryQueue_ =
        std::make_unique<platform::SerialQueue>(QStringLiteral("ravik.capture.audio-passthrough"));
    // Stops a running engine when the store goes, while the state its
    // completions touch is still there.
    struct PassthroughEngineStopper {
        PassthroughEngineStopper() = default;
        PassthroughEngineStopper(const PassthroughEngineStopper&) = delete;
        PassthroughEngineStopper& operator=(const PassthroughEngineStopper&) = delete;
        ~PassthroughEngineStopper();
        std::shared_ptr<platform::AudioPlaybackEngine> engine;
    };
    PassthroughEngineStopper passthroughEngineStopper_;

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
    // The automatic start-up's deferral, attempt mark and awaited late-audio baseline.
    EngineFourKStartupBaseline fourKStartup_;
    std::optional<double> pendingFourKAfterAudioRetrySessionStart_;

    // -- A/V telemetry and 4K verification --
    friend struct AVTelemetryTestAccess;        // tests: the windows, the session start
    friend struct FourKVerificationTestAccess;  // tests: the verifiers' reports and marks
    // One five-second window of callback timing and presentation-time
    // continuity. Each kind has one writer, the queue that delivers it; a
    // reset from elsewhere is a request (the generation) that the writer
    // applies before its next sample.
    struct AudioTelemetryWindow {
        double windowStart = 0;  // 0: no window yet
        double nextLogTime = 0;
        int callbackCount = 0;
        int burstCount = 0;      // callbacks at most 4 ms after the previous one
        int largeGapCount = 0;   // callbacks 41 ms or more after the previous one
        int maxWallGapMs = 0;
        int maxPTSGapMs = 0;
        int ptsJumpWindowCount = 0;  // presentation-time steps over 40 ms
        double lastCallbackTime = 0;  // 0: none yet
        platform::MediaTime lastPTS;
        std::int64_t ptsJumpTotal = 0;  // since the engine was created; never reset
        std::uint64_t appliedReset = 0;
    };
    struct VideoTelemetryWindow {
        double windowStart = 0;
        double nextLogTime = 0;
        int frameCount = 0;
        int largeGapCount = 0;  // frames 81 ms or more after the previous one
        int maxWallGapMs = 0;
        int maxPTSGapMs = 0;
        double lastCallbackTime = 0;
        platform::MediaTime lastPTS;
        std::uint64_t appliedReset = 0;
    };
    void logAudioTelemetryWindow(const QString& tag, double elapsed, int windowMs, bool passthroughEnabled);
    AudioTelemetryWindow audioTelemetry_;
    VideoTelemetryWindow videoTelemetry_;
    std::atomic<std::uint64_t> audioTelemetryResetGeneration_{0};
    std::atomic<std::uint64_t> videoTelemetryResetGeneration_{0};
    // Written by the capture audio road also while a phone source delivers
    // the measured audio, so it is an atomic.
    std::atomic<int> audioTelemetryMaxCallbackWorkMs_{0};
    // Under fourKVerificationLock_. Minus infinity: no audio, no hand-off yet.
    double lastAudioVerificationTime_ = -std::numeric_limits<double>::infinity();
    double lastFourKVerificationUIUpdate_ = -std::numeric_limits<double>::infinity();
    // Steps 1 to 3 of a frame: the three verifiers and the latest reports;
    // fourKVerificationLock_ held.
    void feedFourKVerifiersLocked(std::int32_t width, std::int32_t height, double frameTime, bool recentAudio);
    // Main thread: the hand-off of the latest reports (a manual report only
    // while a manual verification runs).
    void publishFourKVerificationReport(const FourKVerificationReport& automatic,
                                        const std::optional<FourKVerificationReport>& manual);
    // Main thread: a waiting report after a format change, unless a manual
    // report is shown.
    void resetAutomaticFourKReport();
    std::optional<QString> activeAudioTrackSummary_;  // published
    // The last summary handed to the main thread, so the audio road posts
    // only changes.
    std::mutex audioTrackSummaryRequestLock_;
    std::optional<std::optional<QString>> requestedAudioTrackSummary_;

    // -- highlight settings --
    friend struct HighlightSettingsTestAccess;  // tests: the classifier stand-in
    void fireRandomHighlight();
    platform::WorkItem randomHLTimer_;
    std::function<void()> randomHighlightTrigger_;
    int highlightCount_ = 0;       // published
    int highlightSavedCount_ = 0;  // published
    QList<SensitivityPreset> sensitivityPresets_ = SensitivityPreset::loadAll(defaults_);

    // -- colour grading --
    friend struct ColorGradingTestAccess;  // tests: the baker, the bake queue
    using ProColorBaker = std::function<std::optional<LUTCanonical>(
        const MacProColorGradingState&, const std::optional<LUTOutputSelection>&, int dimension)>;
    // What one update puts on the preview hub.
    struct ProColorPreviewResult {
        enum class Kind { clear, setLook, unchanged } kind = Kind::unchanged;
        std::optional<LUTCanonical> look;
        float strength = 0;
    };
    // What one update works from, taken when it is scheduled.
    struct ProColorSyncInputs {
        MacProColorGradingState state;  // sanitised
        bool holdOriginal = false;
        std::optional<LUTOutputSelection> selection;
    };
    static ProColorPreviewResult computeProColorPreview(const ProColorSyncInputs& inputs, const ProColorBaker& baker);
    void applyProColorPreviewResult(std::uint64_t generation, const ProColorPreviewResult& result);
    void dispatchProColorPreviewSync(std::uint64_t generation, platform::WorkItem item, ProColorSyncInputs inputs);
    MacProColorGradingState proColorGrading_ = MacProColorGradingState::load(defaults_);  // published
    bool proColorHoldOriginal_ = false;                                                 // published
    platform::WorkItem proColorSyncWorkItem_;  // the pending update's cancel flag
    platform::WorkItem proColorSyncDelay_;     // its pause on the main queue
    std::uint64_t proColorSyncGeneration_ = 0;
    ProColorBaker proColorBaker_ = &MacProColorGradingState::bakePreviewLUT;
    // Bakes off the main thread; nothing on it touches the engine.
    std::unique_ptr<platform::SerialQueue> proColorBakeQueue_ =
        std::make_unique<platform::SerialQueue>(QStringLiteral("ravik.capture.pro-color-preview"));

    // ---- Primary source, output folders ----
    std::shared_ptr<PrimarySourceConfirmationPresenter> confirmationPresenter_;
    PrimarySourceConfirmation primarySourceConfirmation_;
    OutputDirectories outputDirectories_;
    QString customSnapshotDir_;
    QString customRecordingDir_;
    std::mutex latestFrameLock_;
    std::shared_ptr<platform::PixelBuffer> latestScreenshotPixelBuffer_;

    // -- recording outputs (shared by recording, replay and the finaliser) --
    std::optional<QString> lastRecordingURL_;  // published
    std::optional<QString> stagingRecoveryNotice_;  // published
    // The recovery notice: how many movies and unreadable files went into
    // the folder named `folderName`.
    QString stagingRecoveryText(qsizetype readable, qsizetype unreadable, const QString& folderName) const;
    QStringList recentRecordingURLs_;          // published
    static constexpr int maxRecentRecordingURLs = 8;
    // Puts `url` first (after removing entries of the same path when
    // `removeExisting`) and keeps the newest 8; main thread.
    void pushRecentRecordingURL(const QString& url, bool removeExisting);
    ProcessedFrameBus* processedFrameBus_ = nullptr;
    // Re-exports run one at a time through this gate.
    std::shared_ptr<CaptureOutputExportGate> outputExportGate_ = CaptureOutputExportGate::create();
    // Expires with the engine: work that outlives it (queued re-exports,
    // saves) checks it instead of touching a destroyed engine.
    std::shared_ptr<int> lifetimeToken_ = std::make_shared<int>(0);
    std::unique_ptr<OutputFinalizer> outputFinalizer_;

    // -- start-up diagnostics and signal watch --
    friend struct StartupDiagnosticsTestAccess;  // tests: stand-ins, signal state, external-source flag
    void logDiagnosticHeader();
    void scheduleStartupChecks();  // FPS snapshots, stall check, first-frame watchdog
    void logFPSSnapshot(int delaySeconds);
    void checkFrameStallAfterStartup();
    void checkFirstFrameWatchdog(double capturedSessionStart);
    void startSignalWatch();
    void signalWatchTick();
    // The one-second play-time tick: the clock's duration, then the audio
    // render-clock watchdog.
    void handleGameTimerTick();
    // Lines meant for the system's own log (device sleep and wake).
    void logSystemEvent(const QString& message) const;
    StartupWatchStandIns startupWatchStandIns_;
    bool wasRecordingBeforeSleep_ = false;
    bool wasReplayingBeforeSleep_ = false;

    // -- recording start and screenshots --
    std::optional<CaptureEngineError> recordingStartRefusal();
    std::expected<QString, CaptureEngineError> startMovieFileRecording(
        const QString& stagingURL, const QString& publicationURL, const LUTOutputRecipe& recipe, RecordingCodec codec,
        const std::shared_ptr<platform::CaptureDevice>& device);
    bool usesFourKRecordingWriter() const;
    CaptureEngineError recordingError(int code, const QString& description) const;
    void restoreGameModeAfterScreenshot();
    std::shared_ptr<RecordingPaths> recordingPaths_;
    mutable std::mutex recordingPathsLock_;  // the pointer, for readers off the main thread
    std::shared_ptr<RecordingPaths> recordingPathsForAnyThread() const;
    // -- sample-buffer writer and timer: EngineRecorder.{h,cpp} --
    friend struct RecordingWriterTestAccess;  // tests: the sample-buffer writer's queue room
    using FourKWriterStart = EngineRecorder::Start;
    std::unique_ptr<EngineRecorder> makeRecorder();
    std::expected<void, CaptureEngineError> startFourKRecordingWriter(const FourKWriterStart& start);
    std::unique_ptr<EngineRecorder> recorder_ = makeRecorder();
    // -- recording generations and published recording state:
    // EngineRecordingLifecycle.{h,cpp}, EngineRecordingLifecycleReports.cpp --
    std::unique_ptr<EngineRecordingLifecycle> makeRecordingLifecycle();
    // Any thread: the lifecycle's mirror of a busy recording path, without
    // asking the writer.
    bool recordingActivityMirror() const;
    // Made by the constructor after the recorder, whose pointer it keeps.
    std::unique_ptr<EngineRecordingLifecycle> recording_;
    // Main thread: the game mode a pending restore puts back, kept from the
    // first of overlapping screenshots.
    std::optional<bool> gameModeBeforeScreenshot_;
    platform::WorkItem gameModeRestoreWorkItem_;
    mutable std::mutex outputLookLock_;  // guards the enhancement state
    EnhancementOutputState enhancementOutputState_;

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

    // -- 4K switching --
    friend struct FourKEngineTestAccess;  // tests: verifier reports, per-session markers, restore point
    // Construction: the coordinator's user-switch callbacks and the state
    // sink. Idempotent.
    void hookFourKCoordinator();
    void attemptAutomaticFourKStartup(const QString& reason, double sessionStart);
    void scheduleFourKRecheckAfterAudioRetry(const QString& reason, bool isExplicit, double sessionStart);
    void recheckFourKAfterAudioRetry(const QString& reason, bool isExplicit, double sessionStart);
    bool abandonStaleFourKAttempt(const std::shared_ptr<platform::CaptureDevice>& device, double sessionStart);
    void tryFourKUpgradeNow(const std::shared_ptr<platform::CaptureDevice>& device, const QString& reason,
                            const FourKChipFacts& chip, bool isExplicit, double sessionStart);
    void startSixtyFPSSecondStage(const std::shared_ptr<platform::CaptureDevice>& device, double sessionStart);
    // What the coordinator works through for one device; `tag` names the
    // switch in the format mutation's log lines.
    Resolution4KEngineHooks fourKEngineHooks(const std::shared_ptr<platform::CaptureDevice>& device,
                                             const QString& tag);
    void switchFourKFormat(const std::shared_ptr<platform::CaptureDevice>& device, const QString& tag,
                           const FourKCaptureFormat& format, double frameRate, bool useFormatMaximum,
                           Resolution4KEngineHooks::SwitchCompletion completion);
    FourKVerificationReport negotiatedFormatReportSnapshot();
    FourKAggregate fourKAggregateSnapshot() const;
    void handleFourKStateChange(const Resolution4KCoordinator::UpgradeState& state);
    void finishFourKRestore(bool applied, const std::shared_ptr<platform::CaptureDevice>& device);
    // The end of a manual verification's window: publishes its verdict.
    void finishManualFourKVerification();
    // One frame of `width` x `height` at `pts` seconds fed straight to the
    // verifiers (any thread), without a sample buffer; `recentAudio` tells
    // whether audio arrived within the last 2 s. Captured samples go through
    // recordFourKVerificationSample.
    void ingestFourKVerificationFrame(std::int32_t width, std::int32_t height, double pts, bool recentAudio);
    // Audio arrived (any thread): counts for a running manual verification.
    void noteFourKVerificationAudio();
    // The replay ring around an attempt: the continuation runs on the main
    // queue once the ring is paused; the resume ends the engine's hold and
    // restarts the ring (logging `line`) when replay is on and a session runs.
    void pauseReplayBufferForFormatSwitch(std::function<void()> continuation);
    void resumeReplayBufferAfterFourK(const QString& line);
    void resumeReplayBufferIfAttemptDidNotStart(std::uint64_t attemptBefore);
    std::optional<platform::CaptureFormatDescription> fourKRestoreFormat_;
    std::optional<double> fourKRestoreFPS_;
    bool resumeReplayAfterFourKAttempt_ = false;
    // A switch timed out while the ring was paused: it stays off until the
    // coordinator reports a settled state again.
    bool replayHeldAfterFourKTimeout_ = false;
    bool isReplayPausedForFourK_ = false;  // published
    QMetaObject::Connection fourKStateCancellable_;
    struct AutomaticFourKStartupRequest {
        QString reason;
        double delaySeconds = 0;
        double sessionStart = 0;
    };
    std::optional<AutomaticFourKStartupRequest> scheduledAutomaticFourKStartup_;
    platform::WorkItem automaticFourKStartupWorkItem_;
    platform::WorkItem fourKAudioRetryRecheckWorkItem_;

    // -- replay control, studio reservation, account hooks --
    friend struct ReplayControlTestAccess;  // tests: ring fields, play-time clock, health level, folders
    // The bodies of stopReplayBuffer() and endGameSession().
    void stopReplayRing();
    void endPlayTimeClock();
    QSize replaySourceSize() const;  // what the device delivers
    // Parent of the run folders of ring segments.
    QString replayCacheDirectory() const;
    // Assigns one setting, tells observers and stores it at once under `key`
    // in its stored form (raw value for enumerations), also when unchanged.
    template <typename T>
    void storeSetting(T CaptureEngineSettings::*field, T value, const char* key) {
        settings_.*field = value;
        emit changed();
        if constexpr (std::is_enum_v<T>) {
            defaults_.set(QString::fromLatin1(key), rawValue(settings_.*field));
        } else {
            defaults_.set(QString::fromLatin1(key), settings_.*field);
        }
    }
    bool isCurrentFatalInvalidationCredential(const AccountCredential& credential, const QString& accountID) const;
    std::optional<AccountServiceEndpoint> boundEndpoint(const AccountCredential& credential) const;
    bool persistLogout(const QString& tombstoneID);
    bool isStudioStreaming_ = false;  // published
    // The enhancement engine's current render size (kept by the per-sample path).
    // Where private temporary files go; the user's private temp folder.
    std::function<std::expected<QString, platform::FileError>()> privateTempFolder_;
    // The user's cache folder for the application; AppFolders' when empty.
    QString cacheFolder_;
    // This run's own staging folder, made on first use; its lock tells later
    // runs that the files in it are still in use (the replay buffer keeps
    // the segments' folder the same way).
    std::unique_ptr<platform::LazyRunFolder> stagingRun_ = std::make_unique<platform::LazyRunFolder>();
    std::vector<QDateTime> hlHourlySaveTimestamps_;
    // The play-time clock: started with the session, ticked every second by
    // the game-session timer, banked by endGameSession().
    std::optional<double> gameSessionStart_;  // monotonic media seconds
    platform::WorkItem gameTimer_;
    double gameSessionDuration_ = 0;
    std::shared_ptr<AccountSessionHooks> accountHooks_;
    std::shared_ptr<AccountCredentialStore> accountTokenStore_;
    std::shared_ptr<AccountSignInFlowFactory> signInFlowFactory_;

    // -- replay ring: EngineReplayBuffer.{h,cpp}, EngineReplayBufferSave.cpp --
    friend struct ReplayRingTestAccess;  // tests: the ring, its queues, the retry state
    // Makes replay_ with its view of the engine (constructor).
    void makeReplayBuffer();
    // The ring, its saves and the studio reservation. Declared after
    // everything its save chain uses: it is destroyed (running the saves
    // still queued) before those members.
    std::unique_ptr<EngineReplayBuffer> replay_;

    // -- health --
    friend struct HealthWatchdogTestAccess;  // tests: the playback graph, watchdog state, monitor queue
    // One system-monitor sample, taken on the monitor's queue.
    struct SystemSample {
        double cpuPercent = 0;
        double memoryUsedGB = 0;
        double memoryUsagePercent = 0;
        platform::ThermalLevel thermal = platform::ThermalLevel::nominal;
        int healthLevel = 0;
        double perCoreLoad = 0;
        double degradeThreshold = 0;
        platform::MemoryPressureLevel memoryPressure = platform::MemoryPressureLevel::normal;
    };
    // The process's one sample queue, "ravik.capture.sysmonitor".
    static platform::SerialQueue& sysMonitorQueue();
    void ensureHealthServices();
    void checkAudioRenderClock();  // run by the one-second game-session tick
    void takeSystemSample();
    void applySystemSample(const SystemSample& sample);
    void handleMemoryPressure(platform::MemoryPressureLevel level);
    // Classifies the capture card's audio for telemetry and the log; does
    // nothing once the capture session that scheduled it has been replaced.
    void evaluateCaptureAudioState(double capturedSessionStart);
    double systemCPUUsage_ = 0;
    double systemMemoryUsedGB_ = 0;
    double systemMemoryUsage_ = 0;
    double systemMemoryTotalGB_ = 0;
    QString systemChipName_;
    QString systemThermalState_;
    int systemHealthLevel_ = 0;
    std::optional<PerformanceSuggestion> performanceSuggestion_;
    int highCPUCount_ = 0;
    bool hasAutoDisabledHighlight_ = false;
    bool hasAutoDisabledReplay_ = false;
    // The pressure level of the previous sample: only a rise into warning or
    // critical (or a change between them) counts as a pressure event.
    platform::MemoryPressureLevel lastMemoryPressureLevel_ = platform::MemoryPressureLevel::normal;
    double passthroughLastRecoveryAt_ = 0;  // under passthroughLock_
    // The monitor's audio engine and player; none until the monitor graph
    // builds one.
    std::shared_ptr<PassthroughPlaybackGraph> passthroughPlaybackGraph_;
    // Cancels the sample timer and waits for a sample in flight when the
    // engine goes, so no sample outlives the engine's scheduler.
    struct SysMonitorTimer {
        SysMonitorTimer() = default;
        SysMonitorTimer(const SysMonitorTimer&) = delete;
        SysMonitorTimer& operator=(const SysMonitorTimer&) = delete;
        ~SysMonitorTimer();
        platform::WorkItem item;
    };
    SysMonitorTimer sysMonitorTimer_;

    // -- audio settings --
    friend struct AudioSettingsTestAccess;  // tests: the monitor graph stand-ins, the relock timer
    // Rewrites the snapshot whole from the published settings.
    void refreshAudioDSPSnapshot();
    MacAudioSyncEstimate lastAudioSyncEstimate_ = MacAudioSyncEstimate::compute(
        MacAudioSyncMode::automatic, MacAudioSyncEstimate::baseLatencyMs, 0, false, false, 60, 0);  // published
    std::optional<MacAudioSyncEstimate::EnhancementTelemetry> enhancementSyncTelemetry_;
    // The signal watch's pending reload after an HDMI relock.
    platform::WorkItem hdmiRelockTimer_;

    // -- external source ingest --
    void showEmptiedExternalLayers();  // main thread
    friend struct ExternalIngestTestAccess;  // tests: lease state, bookkeeping, analysis queue
    friend struct PhoneSourceLeaseTestAccess;     // tests: generations, bound generations
    friend struct PreviewControlRouteTestAccess;  // tests: renderer list, live mark, published size
    // Caller holds externalVideoSourceLock_.
    bool isExternalSourceLeaseCurrent(const ExternalSourceLease& lease) const;
    bool isExternalSourceLeaseCurrentNow(const ExternalSourceLease& lease);  // takes the lock
    // The studio hub's delivery epoch for a phone source generation.
    static std::uint64_t externalStudioEpoch(std::uint64_t generation);
    void deliverExternalFrameToRenderers(const platform::SampleBuffer& sample, std::uint64_t generation,
                                         double previewDelaySeconds);
    // The first frame of `generation` reached the renderers: the picture is live.
    void markExternalPictureLive(std::uint64_t generation);  // main thread
    // A press, drag or release on the phone picture of `view`; main thread.
    static void routePreviewPointer(std::uint8_t action, const QPointer<PreviewSessionStore>& store,
                                    const QPointer<PreviewNSView>& view, QPointF point);
    void analyzeExternalFrame(const ExternalSourceLease& lease, const std::shared_ptr<platform::PixelBuffer>& frame,
                              double arrival, bool cacheFrame, bool detectVisualHighlight, bool classifyHighlight);
    // Detaches the capture card's audio input and output while a phone
    // source owns the audio; the card's route comes back with the next
    // configuration of the native device.
    void suspendCaptureAudioRoute();
    // Asked for by the per-sample path on a capture card's first frame: the
    // card's audio state is classified 10 s later, unless a newer request or
    // a newer capture session came first.
    void scheduleAudioStateTelemetry();
    platform::WorkItem audioStateTelemetryWorkItem_;
    bool isInitializing_ = false;  // published
    // Lock order: externalAudioDeliveryLock_, externalSourceIngressLock_,
    // externalVideoSourceLock_. Collaborator locks are taken only briefly and
    // never while externalVideoSourceLock_ is held, except the renderers'
    // one-slot mailboxes, which are leaves.
    std::mutex externalAudioDeliveryLock_;
    std::mutex externalSourceIngressLock_;
    std::mutex externalVideoSourceLock_;
    // Under externalAudioDeliveryLock_.
    std::optional<std::uint64_t> externalAudioDeliveryGeneration_;
    // Under externalVideoSourceLock_.
    std::uint64_t externalVideoSourceGeneration_ = 0;
    std::optional<ExternalSourceLease> activeExternalSourceLease_;
    std::optional<ExternalSourceLease> compatibilityExternalSourceLease_;
    bool hasReceivedFirstExternalFrame_ = false;
    double externalSourcePreviewVideoDelaySeconds_ = 0;
    std::vector<std::weak_ptr<ExternalVideoRenderer>> externalRenderers_;
    std::uint64_t externalPreviewMetricsGeneration_ = ~std::uint64_t{0};
    double externalPreviewMetricsStart_ = 0;
    int externalPreviewSubmittedFrames_ = 0;
    // The external path's frame and audio bookkeeping, under
    // externalSourceIngressLock_: deliveries from the phone source's queues
    // own it, so it is kept apart from the capture-card path's main-thread
    // counters. Reset by activation and by the black hold.
    struct ExternalIngestBookkeeping {
        int frameCount = 0;
        double fpsWindowStart = 0;
        double smoothedFPS = 0;
        std::int32_t lastWidth = 0;
        std::int32_t lastHeight = 0;
        double firstVideoFrameMonotonic = 0;  // 0 = not yet
        double firstAudioFrameMonotonic = 0;  // 0 = not yet
        double sessionStartTime = 0;          // the source's activation, 0 = unknown
        double lastVisualCheckTime = 0;
        double lastAIClassifyTime = 0;
        double lastScreenshotCacheTime = 0;
        double lastAudioLevelUpdateTime = 0;
        bool audioSamplePublished = false;    // the "audio arrived" publication is posted
    };
    ExternalIngestBookkeeping externalIngest_;
    // Main thread.
    bool externalVideoSourceUnavailable_ = false;
    QString externalVideoSourceName_;
    bool externalReplayStartPending_ = false;
    std::vector<QPointer<PreviewNSView>> previewViews_;  // registered, each once
    QPointer<PreviewNSView> previewView_;                // the primary one
    std::shared_ptr<PhoneSourceCoordinator> phoneSource_;
    std::shared_ptr<IOSRemoteControlManager> iosRemoteControl_ = std::make_shared<UnavailableIOSRemoteControlManager>();
    // Monitor preroll for external audio, under passthroughLock_; none = the
    // monitor's own.
    std::optional<double> externalSourceAudioPrerollOverrideSeconds_;
    std::atomic<bool> isGameMode_{false};
    std::shared_ptr<StudioMacMediaHub> studioMediaHub_ = std::make_shared<DetachedStudioMacMediaHub>();
    std::shared_ptr<RecordingSampleSink> recordingSampleSink_ = std::make_shared<IdleRecordingSampleSink>();
    std::shared_ptr<HighlightFrameAnalysis> highlightAnalysis_ = std::make_shared<IdleHighlightFrameAnalysis>();
    RavikLinkSingleFlightGate externalFrameAnalysisGate_;
    // Last of the engine's members, so it is drained (and its analysis
    // finished) before any state the analysis reads goes away.
    std::unique_ptr<platform::SerialQueue> externalFrameAnalysisQueue_ =
        std::make_unique<platform::SerialQueue>(QStringLiteral("ravik.capture.external-frame-analysis"));

    // -- per-sample path --
    friend struct SamplePathTestAccess;  // tests: the mirror, the analysis gate and queue, the screenshot cache
    // What the delivery queues read of the main thread's published state:
    // a copy taken on the main thread whenever the engine announces a
    // change, read under its own lock.
    struct SampleRoadMirror {
        double sessionStartTime = 0;
        bool isRecording = false;
        bool isFinalizingRecording = false;
        bool isReplayBuffering = false;
        bool isAudioPassthroughEnabled = false;
        bool hasReceivedAudioSample = false;
        bool hasLiveFrame = false;
        bool isHighlightEnabled = false;
        bool hlAudioEnabled = false;
        bool hlVisualEnabled = false;
        bool hlAIEnabled = false;
        bool isShadowEnabled = false;
        QString activePixelFormat;
        std::shared_ptr<HighlightShadowRecorder> shadowRecorder;
    };
    SampleRoadMirror sampleRoadMirror() const;
    void refreshSampleRoadMirror();  // main thread
    static bool wantsHighlightFrames(const SampleRoadMirror& mirror);
    static bool shouldRunHighlightDetection(const SampleRoadMirror& mirror);
    // The two roads after admission and the external check.
    void handleCaptureAudioSample(platform::CaptureOutput& output, const platform::SampleBuffer& sample,
                                  const CaptureOutputCallbackGate::Lease& lease, std::uint64_t sourceGeneration,
                                  double callbackStart);
    void handleCaptureVideoSample(platform::CaptureOutput& output, const platform::SampleBuffer& sample,
                                  const CaptureOutputCallbackGate::Lease& lease, std::uint64_t sourceGeneration);
    void publishFirstVideoFrame(std::uint64_t outputID, std::int64_t sinceSessionStartMs);  // main thread
    void submitLocalFrameAnalysis(LocalFrameAnalysisRequest request);
    static void drainLocalFrameAnalysis(QPointer<PreviewSessionStore> store, LocalFrameAnalysisRequest request);
    void performFrameAnalysis(const std::shared_ptr<platform::PixelBuffer>& frame, bool cacheFrame,
                              bool detectVisualHighlight, bool classifyHighlight, const FrameAnalysisSourceLease& lease);
    bool isFrameAnalysisLeaseCurrent(const FrameAnalysisSourceLease& lease);
    // Stores a rendered screenshot image while the lease still holds.
    bool commitScreenshotImage(QImage image, const FrameAnalysisSourceLease& lease);
    // Keeps the mirror in step: connected to changed() at construction.
    struct SampleRoadMirrorHook {
        explicit SampleRoadMirrorHook(PreviewSessionStore& store);
    };
    mutable std::mutex sampleRoadMirrorLock_;
    SampleRoadMirror sampleRoadMirror_;  // sampleRoadMirrorLock_
    QString activePixelFormat_;          // published
    // The per-sample path's frame timing, picture size, first-frame marks
    // and throttles: EngineFrameTiming.{h,cpp}.
    EngineFrameTiming timing_;
    // Under latestFrameLock_: the rendered screenshot image, when the cache
    // holds no pixel buffer.
    QImage latestCGImage_;
    LatestOnlySingleFlightGate<LocalFrameAnalysisRequest> localFrameAnalysisGate_{&LocalFrameAnalysisRequest::merged};
    // Declared last: drained (its analysis finished) before anything the
    // analysis reads goes away.
    std::unique_ptr<platform::SerialQueue> localFrameAnalysisQueue_ =
        std::make_unique<platform::SerialQueue>(QStringLiteral("ravik.capture.local-frame-analysis"));
    SampleRoadMirrorHook sampleRoadMirrorHook_{*this};
};

}  // namespace framewell
