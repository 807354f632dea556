#pragma once

#include "capture/CaptureDeviceInfo.h"
#include "capture/ChipFamily.h"
#include "capture/FormatVariant.h"
#include "capture/RVAudioDeviceInfo.h"
#include "capture/ResolutionOption.h"
#include "capture/USBOnlyCaptureCardEvidence.h"
#include "capture/controller/LatestListing.h"
#include "capture/engine/CaptureLateAudioBaselinePending.h"
#include "capture/engine/MacPrimarySourceIdentity.h"
#include "platform/WorkItem.h"
#include "platform/capture/CaptureBackend.h"
#include "platform/capture/CaptureDeviceDescription.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace framewell {

class CaptureDeviceManager;
class CaptureWindowHooks;
class FileLogger;
class L10nManager;
class PreviewSessionStore;
class WindowReporter;
struct CaptureEngineError;
struct FourKVerificationReport;

namespace platform {
class CaptureDevice;
class Scheduler;
class UserDefaults;
}  // namespace platform

// The main window's control over the capture card: the device inventory and
// the bounded wait for a card's video device, the start-up format, the
// session start and the chain that follows it (frame-rate drift, the verified
// USB audio attach, the automatic 4K release), the exact-device hard
// reconnect, USB arrival and removal, and the screenshot and recording
// actions. The window hosts one and observes changed(); everything runs on
// the main thread but the device listings (the engine's utility queue, their
// answers back on the main thread), and every delayed step is a main-queue
// item that first checks the window's capture lease. Engine, device manager, scheduler,
// logger, defaults, localisation and hooks are borrowed and must outlive the
// controller.
class CaptureDeviceController : public QObject {
    Q_OBJECT
public:
    struct Services {
        PreviewSessionStore* store = nullptr;                 // required
        const CaptureDeviceManager* deviceManager = nullptr;  // required
        platform::Scheduler* scheduler = nullptr;             // the main queue; Scheduler::main() when null
        FileLogger* logger = nullptr;                         // FileLogger::shared() when null
        platform::UserDefaults* defaults = nullptr;           // UserDefaults::standard() when null
        L10nManager* l10n = nullptr;                          // L10nManager::shared() when null
        CaptureWindowHooks* hooks = nullptr;                  // a stand-in when null
    };

    // Stored settings of the window.
    static inline const QString pixelFormatPreferenceKey = QStringLiteral("macOSCapturePixelFormatPreference");
    static inline const QString audioCaptureEnabledKey = QStringLiteral("audioCaptureEnabled");  // default true
    static inline const QString audioMutedKey = QStringLiteral("audioMuted");                    // default false
    static inline const QString recordingModeKey = QStringLiteral("recordingMode");  // "fullRecording" | "silentReplay"
    static inline const QString recordingStartDelayKey = QStringLiteral("recordingStartDelay");  // seconds, default 0
    static inline const QString recordingNamePrefixKey = QStringLiteral("recordingNamePrefix");  // default ""
    static inline const QString recordingCodecKey = QStringLiteral("recordingCodec");      // default "H.265 (HEVC)"
    static inline const QString recordingBitrateKey = QStringLiteral("recordingBitrate");  // default "medium"
    static inline const QString audioCodecKey = QStringLiteral("audioCodec");              // default "aac"
    static inline const QString containerFormatKey = QStringLiteral("containerFormat");    // default "MP4"
    static inline const QString lastActiveAudioDeviceIDKey = QStringLiteral("lastActiveAudioDeviceID");

    // The two unique ids of our own virtual cameras (compared lower-cased);
    // never part of the inventory.
    static bool isOwnVirtualCamera(const QString& uniqueID);

    explicit CaptureDeviceController(Services services, QObject* parent = nullptr);
    ~CaptureDeviceController() override;

    // ---- Window helpers ----
    // Where the window's status log and toasts go; borrowed, and may be
    // null: then a log line reaches only the file log and a toast nobody.
    void setWindowReporter(WindowReporter* reporter) { reporter_ = reporter; }
    // The reporter set last (none: the file log alone); the window's other
    // reports follow it.
    WindowReporter* windowReporter() const { return reporter_; }
    // Hands `message` to the window's status log, which also writes the file
    // log; without a reporter the file log alone gets it.
    void appendLog(const QString& message);
    // Shows a toast through the reporter. `actionURL` is a file the toast
    // links to.
    void showToast(const QString& text, const std::optional<QString>& actionURL = std::nullopt);
    // The inventory entry whose id is selectedDeviceID(), or none.
    std::optional<CaptureDeviceInfo> selectedDevice() const;
    // The platform device behind an inventory entry, from the engine's device
    // list (PreviewSessionStore::captureDevice); opens no device.
    std::shared_ptr<platform::CaptureDevice> captureDevice(const CaptureDeviceInfo& info) const;
    // True when the inventory entry gets a capture card's treatment.
    bool isCaptureCardEntry(const CaptureDeviceInfo& info) const;
    // The hint for the first USB-only card: name, ids and troubleshooting text.
    std::optional<QString> usbOnlyCaptureCardHint() const;
    // Lists the audio inputs again (off the main thread; the rest happens
    // once the list arrives). With `reconcileSelection` the selected
    // input is checked against the new list (kept, moved to the selected
    // card's own audio, or "none"; a saved single-workspace choice that is
    // not plugged in yet is kept and its attach deferred) and applied, or
    // only queued while a session starts. Without it only a deferred
    // endpoint that is no longer listed is remapped. Needs the lease.
    void refreshAudioDevices(bool reconcileSelection);
    // Turns the audio settings into one attach on the engine: the selected
    // device ("none" and "embedded" attach no device of their own), played
    // through unless muted or a camera is selected; queued while a session
    // starts. Without microphone permission nothing is attached; with
    // `announce` that is logged and permissionCenterRequested() emitted, and
    // otherwise the user is told what the audio input now is.
    void applySelectedAudioInput(bool announce = false);
    // The window's refresh of the video side: a sleeping source is woken by
    // replacing the session (the devices are listed again once the reset
    // completed), otherwise the devices are listed again at once. The
    // listing runs off the main thread; the inventory changes when it
    // arrives.
    void reloadDevices();
    // Runs `done` on the main thread once the inventory reloads asked for so
    // far have answered and been applied (at once when none is under way);
    // never once the controller is gone.
    void afterInventoryReload(std::function<void()> done);
    // A reload (or the wake before it) has not answered yet.
    bool isReloadingDevices() const { return inventoryReload_.isPending() || wakeFromSleepResetPending_; }
    // Attaches the audio input `audioID` (empty: none) from the engine's
    // device list; an input the list does not hold yet is attached once the
    // engine has listed its audio inputs again.
    void attachAudioDevice(const QString& audioID, bool wantsPassthrough);

    // ---- Published state ----
    const std::vector<CaptureDeviceInfo>& devices() const { return devices_; }
    const QString& selectedDeviceID() const { return selectedDeviceID_; }
    void setSelectedDeviceID(const QString& id);
    const std::vector<RVAudioDeviceInfo>& audioDevices() const { return audioDevices_; }
    const QString& selectedAudioDeviceID() const { return selectedAudioDeviceID_; }
    // The user's choice of audio input.
    void setSelectedAudioDeviceID(const QString& id);
    // True while the current audio selection is one the controller made
    // itself while reconciling it with a new device list (and attached or
    // queued already); a reaction to the selection's change must not attach
    // it a second time. A choice of the user clears it.
    bool isProgrammaticAudioSelection() const;
    // The microphone authorization last found missing by
    // applySelectedAudioInput; none before.
    const std::optional<platform::CaptureAuthorizationStatus>& micAuthStatus() const { return micAuthStatus_; }
    const std::optional<QString>& deferredAudioAttachDeviceID() const { return deferredAudioAttachDeviceID_; }
    int selectedFPSCandidate() const { return selectedFPSCandidate_; }
    bool isMirrorEnabled() const { return isMirrorEnabled_; }
    bool hardReconnectInProgress() const { return hardReconnectInProgress_; }
    bool videoDiscoveryRetryActive() const { return videoDiscoveryRetryActive_; }
    const std::vector<USBOnlyCaptureCardEvidence>& usbOnlyCaptureCards() const { return usbOnlyCaptureCards_; }
    const std::optional<CaptureDeviceInfo>& pendingSwitchDevice() const { return pendingSwitchDevice_; }
    const std::optional<MacPrimarySourceIdentity>& pendingSwitchOrigin() const { return pendingSwitchOrigin_; }
    bool showDeviceSwitchAlert() const { return showDeviceSwitchAlert_; }
    const QString& lastConfirmedExternalID() const { return lastConfirmedExternalID_; }
    const QString& lastSnapshotPath() const { return lastSnapshotPath_; }
    int recordingCountdown() const { return recordingCountdown_; }
    bool isRecordingAdmissionRunning() const { return recordingAdmission_.isValid(); }
    QString macOSCapturePixelFormatPreference() const;
    void setMacOSCapturePixelFormatPreference(const QString& preference);

    // ---- Capture-UI lease ----
    // The window's lease on the capture session; absent before the window
    // is shown and after it closed.
    const std::optional<QUuid>& captureUILease() const { return captureUILease_; }
    // The window is shown: takes a lease from the engine unless it holds one.
    void acquireCaptureUILease();
    // The window closes: gives back this window's lease only; other windows'
    // leases stay. Also ends a running hard reconnect. Done on destruction.
    void releaseCaptureUILease();
    // The window closes: the hard reconnect, the video discovery retry, the
    // sustained frame-rate check and the deferred audio attach end, so none
    // of them acts later for a window that is gone.
    void cancelWindowWork();
    // The guard of every deferred step that touches the capture session: the
    // lease is set and the engine still counts it as live. A step that fails
    // it ends silently.
    bool hasActiveCaptureLease() const;

    // ---- Start-up resolution and format ----
    // The resolution a connect starts at. `options` come sorted by width,
    // then height, descending. Capture cards start on the 1920x1080 baseline
    // when they offer it; cameras start at their best option.
    std::optional<ResolutionOption> chooseStartupResolution(const std::vector<ResolutionOption>& options,
                                                            const CaptureDeviceInfo& device);
    // The format variant within the chosen resolution: frame rate first, the
    // pixel-format preference second. `reason` is "connect" or "resolution".
    std::optional<FormatVariant> chooseStartupFormat(const std::vector<FormatVariant>& variants,
                                                     const CaptureDeviceInfo& device, const QString& reason);
    // The best frame rate, truncated, over every format of exactly W x H; 0
    // when the device has none of that size.
    static int highestFrameRateForSize(int width, int height, const CaptureDeviceInfo& device);
    // "420v@60,yuvs@60" for the log.
    static QString formatCandidateList(const std::vector<FormatVariant>& variants);
    // The exact MS2130 card (USB 345F:2130), from the record's USB identity or,
    // when the record carries none, from the device's own ids.
    static bool isExactMS2130(const CaptureDeviceInfo& device);

    // ---- Connecting a device ----
    struct ConnectOptions {
        bool force = false;
        std::optional<QUuid> transitionID;  // the studio's primary-source transition
        bool switchApproved = false;        // a switch away from another confirmed source needs no question
        bool isStartRetry = false;          // the one rebuild of a failed start
        bool ignoresReplayCacheBlock = false;
        bool deviceListRefreshed = false;   // the engine listed its devices again for this connect
        bool audioDevicesListed = false;    // audioDevices() was listed afresh for this connect
        bool audioListChanged = false;      // ... and its ids differ from those the connect started with
    };
    // Switches the capture source to the inventory entry `id` and starts the
    // session; waits (by re-calling itself) while the studio holds the
    // device, the lifecycle queue drains or a start is superseded.
    void connectToSelectedDevice(const QString& id, ConnectOptions options);
    // The user answered the device-switch question with "switch".
    void confirmDeviceSwitch();
    // The user cancelled it.
    void cancelDeviceSwitch();
    // True when the engine's current video input is the record's device.
    bool isCurrentVideoInput(const CaptureDeviceInfo& device) const;

    // ---- Inventory and reload ----
    // Lists the video devices off the main thread, then updates the
    // inventory on it: selection, hints, the confirmed source's connect. A
    // reload superseded by a newer one before its listing arrived changes
    // nothing.
    void reloadCaptureDevices();
    void scheduleUVCPublicationRetry(const QString& trigger);
    void showUSBOnlyCaptureCardDiagnostic(const USBOnlyCaptureCardEvidence& evidence);

    // ---- Hard reconnect ----
    // Resets the session and waits (0.7, 2.2, 5.2, 11.2 s) for exactly this
    // card to come back, then connects it with force.
    void requestHardReconnect(const QString& deviceID, const QString& reason);
    // Binds handleHDMIRelockWatchdog to this window's lease in the engine's
    // lease registry, replacing an earlier binding. False, and logged, when
    // the lease is not registered. The engine calls the handler on the main
    // thread; once the controller is gone it does nothing.
    bool bindHDMIRelockHandler();
    // The engine's HDMI relock watchdog fired: hard reconnect of the
    // selected device.
    void handleHDMIRelockWatchdog();
    // The toolbar's refresh once the studio is not busy: a capture card that
    // is the current input, with no recording path busy, is hard
    // reconnected; otherwise the video and audio devices are listed again.
    void refreshDevicesFromToolbar();

    // ---- USB arrival and removal (the platform's device notifications) ----
    // `device` is the platform device the notification names.
    void handleCaptureDeviceDisconnected(const platform::CaptureDeviceDescription& device);
    void handleCaptureDeviceConnected(const platform::CaptureDeviceDescription& device);

    // ---- Screenshot and recording ----
    // The window's screenshot action: asks the engine for a still.
    void takeScreenshot();
    // The record command's start side: at once, or after the countdown.
    void requestRecordingStart();
    void cancelRecordingCountdown();

    // The start context of one session start; shared by the completion and
    // every later step of the chain.
    struct StartContext {
        std::shared_ptr<const CaptureDeviceInfo> device;
        bool isStartRetry = false;
        bool ignoresReplayCacheBlock = false;  // the caller's flag, handed back on a rebuild
        std::optional<platform::CaptureFormatDescription> startupFormat;
        bool deferredFourK = false;
        ChipFamily chipFamily = ChipFamily::unknown;
    };
    // The attach context of the verified USB audio attach.
    struct AttachContext {
        QString videoDeviceID;
        std::shared_ptr<platform::CaptureDevice> videoDevice;
        QString audioID;  // an endpoint's unique id, "none" or "embedded"
        ChipFamily chipFamily = ChipFamily::unknown;
        int baselineFPS = 0;
        std::optional<platform::CaptureFormatDescription> baselineFormat;
        bool isExact = false;
        double sessionStart = 0;
        bool deferredFourK = false;
        std::optional<CaptureLateAudioBaselinePending> claim;
        int attempt = 0;
    };

signals:
    void changed();
    // The user is to be shown where to grant the microphone permission.
    void permissionCenterRequested();

private:
    // ---- Inventory (CaptureDeviceControllerInventory.cpp) ----
    // The video devices (our own virtual cameras left out) and the USB
    // capture cards none of them stands for.
    struct VideoInventoryListing {
        std::vector<CaptureDeviceInfo> inventory;
        std::vector<USBOnlyCaptureCardEvidence> usbOnlyCards;
    };
    // Runs `work` with the device manager on the engine's utility queue (the
    // listings open device nodes, read sysfs and ask the sound server), then
    // the step it returns (if any) on the main thread; neither runs once the
    // controller is gone. Listings answer in the order they were asked for.
    void listOffMainThread(std::function<std::function<void()>(const CaptureDeviceManager&)> work);
    // Lists the video inventory that way; `done` gets it on the main thread.
    void listVideoInventory(std::function<void(VideoInventoryListing)> done);
    void applyReloadedInventory(VideoInventoryListing listing);
    void runAfterInventoryReload();
    void startUVCPublicationRetry(const QString& trigger, std::vector<USBOnlyCaptureCardEvidence> cards);
    void storeInventory(std::vector<CaptureDeviceInfo> inventory);  // devices_ and lastScanTime_
    void scheduleUVCPublicationAttempt(const QString& trigger, int attempt);
    void runUVCPublicationAttempt(int attempt, const QString& trigger);
    void concludeUVCPublicationAttempt(int attempt, std::vector<USBOnlyCaptureCardEvidence> cards);
    void handOffStudioPrimaryDevice(const CaptureDeviceInfo& device, ConnectOptions options);
    void reconnectAfterLifecycleDrain(const QString& id, ConnectOptions options);
    void reconnectAfterSupersedingReset(const QString& id, ConnectOptions options);
    void hydrateSingleWorkspaceSnapshot();
    void finishWakeFromSleep();

    // ---- Audio selection (CaptureDeviceControllerAudioSelection.cpp) ----
    // Lists the audio inputs off the main thread. Only the newest listing
    // updates audioDevices() (and only while the window holds its lease);
    // `done` runs on the main thread once it was applied, also when the
    // lease went meanwhile, so it checks its own guards. Never once the
    // controller is gone.
    void listAudioDevices(std::function<void()> done);
    void applyAudioListing(std::uint64_t listing, std::vector<RVAudioDeviceInfo> listed);
    // refreshAudioDevices once the new list is in audioDevices().
    void reconcileAudioSelection(bool reconcileSelection);
    // The id of the selected video device's own audio input among
    // audioDevices(); none without one or without a selected video device.
    std::optional<QString> pairedAudioDeviceID() const;
    bool isListedAudioDevice(const QString& id) const;
    // Selects `id` as the controller's own reconciliation, marked so.
    void selectAudioDeviceProgrammatically(const QString& id);

    // ---- Session start (CaptureDeviceControllerSessionStart.cpp) ----
    void handleSlowSessionStart(const QString& requestedID);
    void handleSessionStartCompletion(bool success, const StartContext& context);
    void rebuildSessionStartOnce(const std::shared_ptr<const CaptureDeviceInfo>& device, ConnectOptions options);
    void requestPostStartFormatReconnect(const std::shared_ptr<const CaptureDeviceInfo>& device);
    void suppressDeferredAutomaticFourK(bool deferredFourK, double sessionStart);
    // The MS2130 post-start check; false when the completion must end here.
    bool checkMS2130PostStartFormat(const StartContext& context);
    // Acts on the driver's verdict on the post-start repair to `rate`: logs
    // the restore, or stops the session and spends the device's one
    // reconnect. False when the session was stopped.
    bool concludePostStartRepair(const std::shared_ptr<const CaptureDeviceInfo>& device, int rate,
                                 const std::expected<void, CaptureEngineError>& verdict);

    // ---- Hard reconnect (CaptureDeviceControllerHardReconnect.cpp) ----
    void beginHardReconnectAttempts(const QString& target, const QString& reason);
    void scheduleHardReconnectAttempt(const QString& target, const QString& reason, int attempt);
    void runHardReconnectAttempt(const QString& reason, const QString& target, int attempt);
    // The attempt's listing is in the inventory: connects the card or waits on.
    void concludeHardReconnectAttempt(const QString& reason, const QString& target, int attempt);
    void endHardReconnect();

    // ---- USB events (CaptureDeviceControllerUSBEvents.cpp) ----
    void handleConnectedCaptureDevice(const platform::CaptureDeviceDescription& device);
    // The arrival's listing is in the inventory: recovers, offers or ignores the device.
    void concludeConnectedCaptureDevice(const platform::CaptureDeviceDescription& device);
    void checkPostReconnectStream(const CaptureDeviceInfo& entry);
    void resumeReplayAfterConnect();
    void reconcileLateUACNotification(const platform::CaptureDeviceDescription& audioDevice);
    // `audioListed`: the audio inputs were listed afresh for this pass.
    void reconcileLateUAC(const QString& trigger, bool audioListed = false);
    void retryAudioMatch(const QString& videoDeviceID, int knownAudioDeviceCount,
                         const std::optional<QString>& matchedAudioID, const QString& systemDefaultID,
                         const QString& systemDefaultName,
                         const std::optional<platform::CaptureFormatDescription>& startupFormat);
    // retryAudioMatch once the fresh list is in audioDevices().
    void matchRetriedAudio(const QString& videoDeviceID, int knownAudioDeviceCount,
                           const std::optional<QString>& matchedAudioID, const QString& systemDefaultID,
                           const QString& systemDefaultName,
                           const std::optional<platform::CaptureFormatDescription>& startupFormat);

    // ---- Verified USB audio attach (CaptureDeviceControllerAudioAttach.cpp) ----
    // The selection, session, rate and input a baseline step was set up for
    // still hold and the session runs.
    bool isBaselineStepCurrent(const AttachContext& context) const;
    // Tells `done` whether the endpoint is "none", "embedded" or listed: at
    // once when it is, else after the audio inputs were listed again.
    void resolveAudioEndpoint(const QString& audioID, std::function<void(bool resolved)> done);
    void attachAudioEndpoint(AttachContext context);
    // Attaches the context's endpoint once it is resolved; runs `unresolved`
    // when it is not listed even then. An attach overtaken meanwhile gives up.
    void attachResolvedAudioEndpoint(AttachContext context, std::function<void()> unresolved);
    // Releases the session's deferred automatic 4K start-up: scheduled when
    // the baseline is ready, suppressed when it is not.
    void releaseDeferredFourKAfterBaseline(bool ready, const AttachContext& context);
    // The least measured rate that proves a repaired baseline of `baselineFPS`.
    static double minimumPostRepairFPS(int baselineFPS);
    static bool isPostRepairDeliveryVerified(const FourKVerificationReport& report, std::int32_t width,
                                             std::int32_t height, int baselineFPS);
    void attachDeferredUSBAudio(std::function<void()> continuation, const std::shared_ptr<const CaptureDeviceInfo>& device,
                                ChipFamily chipFamily, const std::optional<platform::CaptureFormatDescription>& startupFormat,
                                double sessionStart, bool deferredFourK);
    bool isAttachCurrent(const AttachContext& context) const;
    void giveUpAttach(const AttachContext& context);
    void attachUSBAudioAfterFreshVideo(AttachContext context);
    void pollFreshVideoForUSBAudio(AttachContext context);
    void repairPostAudioBaseline(AttachContext context);
    // The driver's verdict on the baseline descriptor repair.
    void concludeBaselineRepair(AttachContext context, const std::expected<void, CaptureEngineError>& verdict);
    // The repair could not restore the baseline: the pending claim or the
    // deferred automatic 4K start-up ends unproven.
    void failBaselineRepair(const AttachContext& context, const CaptureEngineError& error);
    // Reports the checked baseline (`active` names what the device runs) and
    // hands it to the post-repair verification or to its claim.
    void finishBaselineCheck(AttachContext context, const QString& active, bool repaired, bool ready);
    void verifyPostRepairBaseline(AttachContext context);
    void finishPostAudioBaseline(bool ready, const std::optional<CaptureLateAudioBaselinePending>& claim,
                                 double sessionStart);
    // The HDMI-locked routing of a pending MS2130 endpoint (sustained check).
    void routeLockedHDMIAudio(const CaptureDeviceInfo& videoDevice, int baselineFPS, ChipFamily chipFamily);
    // The 4K coordinator's state is idle, unsupported or rolled back.
    bool isFourKStateQuiet() const;

    // ---- Frame-rate drift (CaptureDeviceControllerDrift.cpp) ----
    void checkFrameRateDrift(const std::shared_ptr<const CaptureDeviceInfo>& device, ChipFamily chipFamily,
                             std::function<void()> continuation);
    void scheduleSustainedFrameRateCheck(const QString& videoDeviceID, ChipFamily chipFamily, int target);
    void runSustainedFrameRateCheck(const QString& videoDeviceID, int target, ChipFamily chipFamily);

    // ---- Screenshot and recording (CaptureDeviceControllerActions.cpp) ----
    void deliverScreenshotResult(std::expected<QString, CaptureEngineError> result);
    void handleScreenshotResult(const std::expected<QString, CaptureEngineError>& result);
    void scheduleRecordingCountdownTick(const QUuid& generation);
    void recordingCountdownTick(const QUuid& generation);
    void beginRecordingAdmission();
    void runRecordingAdmission(const QUuid& generation);
    void startSingleSourceRecording();
    // A failed screenshot or recording start: the engine keeps the error, the
    // user sees it, the log names it.
    void reportActionFailure(const QString& toastKey, const QString& logPrefix, const CaptureEngineError& error);

    // ---- Shared helpers (CaptureDeviceController.cpp) ----
    // Runs `task` on the main queue after `seconds`; the item can be cancelled.
    platform::WorkItem after(double seconds, std::function<void()> task);
    // Asks the engine to bring `device` back to `format` at `rate` once it
    // has started. Returns the verdict when it is known as the request
    // returns (the driver answered at once, or the request itself failed);
    // otherwise `later` gets it exactly once on the main queue, and never
    // once the controller has gone. `later` checks that its own step is
    // still current.
    std::optional<std::expected<void, CaptureEngineError>> requestPostStartRepair(
        const platform::CaptureFormatDescription& format, const std::shared_ptr<platform::CaptureDevice>& device,
        double rate, std::function<void(const std::expected<void, CaptureEngineError>&)> later);
    // The configured rate of a device: 1 / its active minimum frame duration,
    // none when that duration is not valid and positive.
    static std::optional<double> configuredFrameRate(const platform::CaptureDevice& device);
    // The USB identity is 345F:2130 (usbInfo, else the device's own ids).
    bool isExactDevice(const CaptureDeviceInfo& device) const;
    // The unique id of the engine's current video input's device, or none.
    std::optional<QString> currentVideoInputID() const;
    bool isRecordingBusy() const;  // the engine records or a recording path is busy
    bool isTerminating() const;    // the application quits or the engine's termination runs
    double secondsNow() const;     // monotonic seconds on the scheduler's clock
    QString text(const QString& key) const;
    QString text(const QString& key, const QVariantList& values) const;
    bool boolSetting(const QString& key, bool fallback) const;
    int intSetting(const QString& key, int fallback) const;
    QString stringSetting(const QString& key, const QString& fallback) const;

    PreviewSessionStore& store_;
    const CaptureDeviceManager& deviceManager_;
    platform::Scheduler& scheduler_;
    FileLogger& logger_;
    platform::UserDefaults& defaults_;
    L10nManager& l10n_;
    std::unique_ptr<CaptureWindowHooks> ownedHooks_;
    CaptureWindowHooks& hooks_;

    WindowReporter* reporter_ = nullptr;
    std::optional<QUuid> captureUILease_;

    // -- inventory --
    std::vector<CaptureDeviceInfo> devices_;
    std::optional<double> lastScanTime_;
    std::vector<USBOnlyCaptureCardEvidence> usbOnlyCaptureCards_;
    bool videoDiscoveryRetryActive_ = false;
    platform::WorkItem videoDiscoveryRetryWorkItem_;
    QString lastUSBOnlyDiagnosticID_;
    QString selectedDeviceID_;
    bool didAttemptInitialSingleWorkspaceRestore_ = false;
    bool didHydrateSingleWorkspaceSnapshot_ = false;
    bool singleWorkspaceSnapshotCaptured_ = false;
    std::optional<QString> singleWorkspaceDeviceID_;
    std::optional<QString> singleWorkspaceAudioSelectionID_;
    bool pendingSingleWorkspaceRestore_ = false;
    LatestListing inventoryReload_;  // the reloads' listings; waiting: afterInventoryReload
    // Expires with the controller: a listing still queued then is skipped.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);

    // -- connect and session start --
    bool isConnectingDevice_ = false;
    std::uint64_t audioAttachRequest_ = 0;  // the latest attachAudioDevice
    bool isApplyingResolution_ = false;
    QString selectedResolutionID_;
    QString selectedFormatVariantID_;
    int selectedFPSCandidate_ = 0;
    bool isMirrorEnabled_ = false;
    std::optional<QString> pendingDirectorPrimaryDeviceID_;
    std::optional<QString> postStartFormatRecoveryDeviceID_;
    std::optional<CaptureDeviceInfo> pendingSwitchDevice_;
    std::optional<MacPrimarySourceIdentity> pendingSwitchOrigin_;
    bool showDeviceSwitchAlert_ = false;
    QString lastConfirmedExternalID_;

    // -- hard reconnect --
    // Names one hard reconnect: its reset completion and attempts act only
    // while it is still the current one.
    std::uint64_t hardReconnectGeneration_ = 0;
    platform::WorkItem hardReconnectAttemptWorkItem_;
    bool hardReconnectInProgress_ = false;
    platform::WorkItem hardReconnectWatchdog_;

    // -- USB events --
    std::optional<double> lastReconnectTime_;  // none: the distant past

    // -- audio --
    std::vector<RVAudioDeviceInfo> audioDevices_;
    LatestListing audioListing_;
    QString selectedAudioDeviceID_ = QStringLiteral("none");
    std::optional<QString> deferredAudioAttachDeviceID_;
    std::optional<QString> programmaticAudioSelectionID_;  // the selection the controller made, if still current
    std::optional<platform::CaptureAuthorizationStatus> micAuthStatus_;
    // The session reset that wakes a sleeping source is under way; the
    // engine's sleep flag stays set until the rebuilt session runs.
    bool wakeFromSleepResetPending_ = false;

    // -- frame-rate drift --
    platform::WorkItem fpsDriftWorkItem_;
    int sustainedFPSLowWindowCount_ = 0;
    double lastSustainedFPSRepairTime_ = 0;

    // -- screenshot and recording --
    QString lastSnapshotPath_;
    int recordingCountdown_ = 0;
    QUuid recordingCountdownGeneration_ = QUuid::createUuid();
    platform::WorkItem recordingCountdownWorkItem_;
    platform::WorkItem recordingAdmission_;  // the admission task; valid while it runs

    friend struct CaptureDeviceControllerTestAccess;
};

}  // namespace framewell
