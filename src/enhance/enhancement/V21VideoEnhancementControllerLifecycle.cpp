#include "enhance/enhancement/V21VideoEnhancementController.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/EnhancementEnabledFlag.h"
#include "enhance/enhancement/EnhancementUserPresetStore.h"
#include "enhance/looks/LUTPreviewHub.h"
#include "imaging/enhancement/EnhancementPanelContract.h"
#include "imaging/enhancement/EnhancementPanelModules.h"
#include "imaging/enhancement/EnhancementPresetStore.h"
#include "platform/FilePanels.h"
#include "platform/MainThread.h"
#include "platform/UserDefaults.h"

#include <QMap>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace framewell {

namespace {

std::atomic<V21VideoEnhancementController*>& sharedInstance() {
    static std::atomic<V21VideoEnhancementController*> instance{nullptr};
    return instance;
}

}  // namespace

V21VideoEnhancementController::V21VideoEnhancementController(Services services, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      userProfile_(EnhancementProfile::forPreset(EnhancementPreset::consoleCrisp)),
      moduleSwitches_(userProfile_.moduleSwitches()),
      anchor_(std::make_shared<V21VideoEnhancementController*>(this)) {
    platform::UserDefaults& defaults = services_.defaults;
    EnhancementUserPresetStore store(defaults);
    userPresets_ = store.loadUserPresets();
    activeUserPresetID_ = loadActiveUserPresetID(defaults);
    virtualCameraEnhancementEnabled_ = store.loadVirtualCameraEnhancement();

    // A colour style elsewhere in the picture path holds the chain off; it
    // arrives like a renderer's report.
    styleObserver_ = services_.notifications.addObserver(
        QString::fromLatin1(colorStyleActiveNotification), [this](const platform::Notification&) {
            postRendererStatus(Status::bypass(SpatialPreviewBypass::incompatibleEffects));
        });

    if (const std::optional<EnhancementProfile> stored = EnhancementPresetStore(defaults).load()) {
        userProfile_ = *stored;
        lastNonOffPreset_ = stored->preset;
        moduleSwitches_ = store.loadModuleSwitches().value_or(stored->moduleSwitches());
    }
    pendingRememberedEnable_ = defaults.boolValue(QString::fromLatin1(masterEnabledKey)).value_or(false);
}

V21VideoEnhancementController::~V21VideoEnhancementController() {
    styleObserver_.reset();
    anchor_.reset();
    if (EnhancementStatusReporter::installed() == this) {
        EnhancementStatusReporter::install(nullptr);
    }
    V21VideoEnhancementController* self = this;
    sharedInstance().compare_exchange_strong(self, nullptr);
}

V21VideoEnhancementController& V21VideoEnhancementController::shared() {
    if (V21VideoEnhancementController* const instance = sharedInstance().load(std::memory_order_acquire)) {
        return *instance;
    }
    // Nothing installed it at start (a tool or a test reaching the
    // controller): the standard services, with the CPU backend that every
    // build carries as the compute device.
    return installShared(Services{
        .defaults = platform::UserDefaults::standard(),
        .l10n = L10nManager::shared(),
        .logger = FileLogger::shared(),
        .notifications = platform::NotificationCenter::defaultCenter(),
        .clock = platform::Clock::system(),
        .commitToHub = [](const EnhancementProfile& profile) { LUTPreviewHub::shared().setEnhancementProfile(profile); },
        .computeDeviceAvailable = [] { return true; },
        .filePanels = platform::FilePanels::system(),
        .clipboard = platform::Clipboard::system(),
    });
}

V21VideoEnhancementController& V21VideoEnhancementController::installShared(Services services) {
    requireMainThread("installShared");
    if (V21VideoEnhancementController* const instance = sharedInstance().load(std::memory_order_acquire)) {
        return *instance;
    }
    auto* const instance = new V21VideoEnhancementController(std::move(services));  // lives for the process
    sharedInstance().store(instance, std::memory_order_release);
    EnhancementStatusReporter::install(instance);
    return *instance;
}

bool V21VideoEnhancementController::processEnhancementEnabled() {
    return enhancementEnabledFlag().load(std::memory_order_acquire);
}

void V21VideoEnhancementController::requireMainThread(const char* operation) {
    if (!platform::isMainThread()) {
        std::fprintf(stderr, "framewell: V21VideoEnhancementController::%s called off the main thread\n", operation);
        std::abort();
    }
}

// --- Published state --------------------------------------------------------

void V21VideoEnhancementController::setPendingRememberedEnable(bool pending) {
    assign(pendingRememberedEnable_, pending, &V21VideoEnhancementController::pendingRememberedEnableChanged);
}

void V21VideoEnhancementController::setProfile(const EnhancementProfile& profile) {
    const bool changed = profile_ != profile;
    profile_ = profile;
    // Capture threads read the flag to decide what they keep per frame.
    enhancementEnabledFlag().store(profile_.enabled, std::memory_order_release);
    if (changed) {
        emit profileChanged();
    }
}

void V21VideoEnhancementController::setUserProfile(const EnhancementProfile& profile) {
    assign(userProfile_, profile, &V21VideoEnhancementController::userProfileChanged);
}

void V21VideoEnhancementController::setModuleSwitches(const EnhancementModuleSwitches& switches) {
    assign(moduleSwitches_, switches, &V21VideoEnhancementController::moduleSwitchesChanged);
}

void V21VideoEnhancementController::setUserPresets(const std::vector<EnhancementUserPreset>& presets) {
    assign(userPresets_, presets, &V21VideoEnhancementController::userPresetsChanged);
}

void V21VideoEnhancementController::storeActiveUserPresetID(const std::optional<QUuid>& id) {
    assign(activeUserPresetID_, id, &V21VideoEnhancementController::activeUserPresetIDChanged);
}

void V21VideoEnhancementController::setStatus(const Status& status) {
    assign(status_, status, &V21VideoEnhancementController::statusChanged);
}

void V21VideoEnhancementController::setActiveStages(const QStringList& stages) {
    assign(activeStages_, stages, &V21VideoEnhancementController::activeStagesChanged);
}

void V21VideoEnhancementController::setTelemetry(const std::optional<EnhancementLiveTelemetry>& telemetry) {
    assign(telemetry_, telemetry, &V21VideoEnhancementController::telemetryChanged);
}

void V21VideoEnhancementController::setVirtualCameraEnhancementEnabled(bool enabled) {
    EnhancementUserPresetStore(services_.defaults).saveVirtualCameraEnhancement(enabled);
    if (virtualCameraEnhancementEnabled_ != enabled) {
        virtualCameraEnhancementEnabled_ = enabled;
        emit virtualCameraEnhancementEnabledChanged(enabled);
    }
}

void V21VideoEnhancementController::setRecordingFrameSource(std::optional<OutputFrameSource> source) {
    assign(recordingFrameSource_, source, &V21VideoEnhancementController::hostStateChanged);
}

void V21VideoEnhancementController::setScreenshotUsesEnhancedSize(std::optional<bool> enhanced) {
    assign(screenshotUsesEnhancedSize_, enhanced, &V21VideoEnhancementController::hostStateChanged);
}

void V21VideoEnhancementController::setHasHostColorOrAdjustmentActive(bool active) {
    assign(hasHostColorOrAdjustmentActive_, active, &V21VideoEnhancementController::hostStateChanged);
}

void V21VideoEnhancementController::setHoldingOriginal(bool holding) {
    assign(isHoldingOriginal_, holding, &V21VideoEnhancementController::hostStateChanged);
}

void V21VideoEnhancementController::setHostShowsSourceOutputBar(bool shows) {
    assign(hostShowsSourceOutputBar_, shows, &V21VideoEnhancementController::hostStateChanged);
}

void V21VideoEnhancementController::setExportBusy(bool busy) {
    assign(exportBusy_, busy, &V21VideoEnhancementController::exportStateChanged);
}

void V21VideoEnhancementController::setExportStatusMessage(const std::optional<QString>& message) {
    assign(exportStatusMessage_, message, &V21VideoEnhancementController::exportStateChanged);
}

void V21VideoEnhancementController::emitUsage(const QString& category, const QString& action,
                                              std::optional<std::int64_t> value) {
    if (onUsageEvent) {
        onUsageEvent(category, action, value);
    }
}

void V21VideoEnhancementController::logLine(const QString& message) {
    services_.logger.log(QStringLiteral("I"), QStringLiteral("VideoEnhancement"),
                         QStringLiteral("[V2.1 Preview] ") + message);
}

// --- Master switch ------------------------------------------------------------

void V21VideoEnhancementController::resumeRememberedEnable() {
    requireMainThread("resumeRememberedEnable");
    if (!pendingRememberedEnable_ || !isV21VideoEnhancementEnabled() || profile_.enabled ||
        !connectionSnapshot_.sourcePresent || !connectionSnapshot_.videoReady) {
        return;
    }
    setPendingRememberedEnable(false);
    setMasterEnabled(true, false);
}

void V21VideoEnhancementController::setMasterEnabled(bool enabled, bool remember) {
    requireMainThread("setMasterEnabled");
    platform::UserDefaults& defaults = services_.defaults;
    if (!enabled) {
        const bool wasOn = profile_.enabled;
        if (remember) {
            setPendingRememberedEnable(false);
            defaults.set(QString::fromLatin1(masterEnabledKey), false);
        }
        setProfile(EnhancementProfile::defaultProfile());
        setActiveStages({});
        setTelemetry(std::nullopt);
        setStatus(Status::off());
        services_.commitToHub(EnhancementProfile::defaultProfile());
        if (wasOn) {
            std::optional<std::int64_t> milliseconds;
            if (enabledSince_) {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                                         services_.clock.wallNow() - *enabledSince_)
                                         .count();
                milliseconds = elapsed > 0 ? elapsed : 0;
            }
            enabledSince_.reset();
            emitUsage(QStringLiteral("enhancement"), QStringLiteral("toggled_off"), milliseconds);
        }
        return;
    }

    if (!isV21VideoEnhancementEnabled()) {
        return;
    }
    if (!services_.computeDeviceAvailable || !services_.computeDeviceAvailable()) {
        setProfile(EnhancementProfile::defaultProfile());
        setActiveStages({});
        setStatus(Status::bypass(SpatialPreviewBypass::unsupportedDevice));
        services_.commitToHub(EnhancementProfile::defaultProfile());
        return;
    }
    const bool wasOn = profile_.enabled;

    // With nothing switched on, the modules of the user's preset come on.
    const EnhancementPreset basePreset =
        userProfile_.preset == EnhancementPreset::custom ? EnhancementPreset::consoleCrisp : userProfile_.preset;
    const QMap<QString, bool> presetModules = EnhancementProfile::forPreset(basePreset).moduleSwitches().dictionary();
    const EnhancementPanelContract contract = EnhancementPanelContract::builtIn();
    QStringList preferred;
    for (const QString& module : contract.moduleOrder) {
        if (presetModules.value(module, false)) {
            preferred.append(module);
        }
    }
    const EnhancementSwitchChange change = EnhancementPanelModules::requestGlobal(
        true, moduleSwitches_.dictionary(), EnhancementPanelContext{}, preferred, contract);
    const EnhancementModuleSwitches switches = EnhancementModuleSwitches::fromDictionary(change.switches);
    const QMap<QString, bool> before = moduleSwitches_.dictionary();
    EnhancementProfile user = userProfile_;
    for (const QString& module : contract.moduleOrder) {
        if (change.switches.value(module, false) && !before.value(module, false)) {
            user = user.enablingModule(module);
        }
    }
    setUserProfile(user);
    setModuleSwitches(switches);
    if (!wasOn) {
        EnhancementProfile withoutCompare = userProfile_;
        withoutCompare.compareMode = EnhancementCompareMode::off;
        setUserProfile(withoutCompare);
    }
    const EnhancementProfile effective = effectiveProfile();
    if (!effective.isValid()) {
        // Publishing it would leave the chain waiting for a renderer that
        // refuses the profile; report the failure instead.
        persistSettings();
        refuseInvalidEffectiveProfile("switching on");
        return;
    }
    setProfile(effective);
    setStatus(Status::starting());
    persistSettings();
    if (remember) {
        setPendingRememberedEnable(false);
        defaults.set(QString::fromLatin1(masterEnabledKey), true);
    }
    services_.commitToHub(profile_);
    if (!wasOn) {
        enabledSince_ = services_.clock.wallNow();
        emitUsage(QStringLiteral("enhancement"), QStringLiteral("toggled_on"));
    }
}

void V21VideoEnhancementController::refuseInvalidEffectiveProfile(const char* operation) {
    setProfile(EnhancementProfile::defaultProfile());
    setActiveStages({});
    setTelemetry(std::nullopt);
    setStatus(Status::bypass(SpatialPreviewBypass::resourceCreationFailed));
    services_.commitToHub(EnhancementProfile::defaultProfile());
    logLine(QStringLiteral("%1 refused: the effective profile is not valid").arg(QLatin1StringView(operation)));
}

EnhancementProfile V21VideoEnhancementController::effectiveProfile() const {
    EnhancementProfile effective = userProfile_.applyingModuleSwitches(moduleSwitches_);
    effective.enabled = true;
    if (effective.preset == EnhancementPreset::off) {
        effective.preset = EnhancementPreset::custom;
    }
    if (previewMirrored_) {
        if (const std::optional<NormalizedRect> rect = effective.resolvedExclusionRect()) {
            NormalizedRect mirrored = *rect;
            mirrored.x = 1.0 - (rect->x + rect->width);
            effective.customExclusionRect = mirrored;
        }
    }
    return effective;
}

void V21VideoEnhancementController::persistSettings() {
    EnhancementPresetStore(services_.defaults).save(userProfile_);
    EnhancementUserPresetStore(services_.defaults).saveModuleSwitches(moduleSwitches_);
}

void V21VideoEnhancementController::commitProfile(const EnhancementProfile& profile) {
    if (!profile.isValid()) {
        return;
    }
    const bool sameChain = profile.hasSameStageChain(profile_);
    setProfile(profile);
    if (!sameChain) {
        setStatus(Status::starting());
    } else if (status_.kind == Status::Kind::active || status_.kind == Status::Kind::comparing) {
        setStatus(profile.compareMode != EnhancementCompareMode::off ? Status::comparing() : Status::active());
    }
    services_.commitToHub(profile);
}

OutputFrameSource V21VideoEnhancementController::effectiveRecordingFrameSource() const {
    if (!recordingFrameSource_) {
        return OutputFrameSource::matchPreview;
    }
    return *recordingFrameSource_ == OutputFrameSource::raw ? OutputFrameSource::raw : OutputFrameSource::processed;
}

bool V21VideoEnhancementController::recordingUsesEnhancedFrames() const {
    return effectiveRecordingFrameSource() == OutputFrameSource::processed && profile_.enabled &&
           (status_.kind == Status::Kind::active || status_.kind == Status::Kind::comparing);
}

std::optional<EnhancementRecordingPlan::Output> V21VideoEnhancementController::recordingOutputSize() const {
    const V21ConnectionSnapshot& snapshot = connectionSnapshot_;
    if (snapshot.activeRecordingWidth > 0 && snapshot.activeRecordingHeight > 0) {
        return EnhancementRecordingPlan::Output{static_cast<int>(snapshot.activeRecordingWidth),
                                                static_cast<int>(snapshot.activeRecordingHeight),
                                                static_cast<int>(snapshot.activeRecordingFPS),
                                                snapshot.activeRecordingIncludesGeneratedFrames};
    }
    if (snapshot.sourceWidth <= 0 || snapshot.sourceHeight <= 0) {
        return std::nullopt;
    }
    QSize size(static_cast<int>(snapshot.recordingWidth), static_cast<int>(snapshot.recordingHeight));
    if (size.width() <= 0 || size.height() <= 0) {
        const std::optional<int> limit = snapshot.recordingMaxShortSide > 0
                                             ? std::optional(static_cast<int>(snapshot.recordingMaxShortSide))
                                             : std::nullopt;
        size = capShortSideEven(static_cast<int>(snapshot.sourceWidth), static_cast<int>(snapshot.sourceHeight), limit);
    }
    const double sourceRate = snapshot.nominalFPS > 0 ? snapshot.nominalFPS : snapshot.measuredFPS;
    int fps = sourceRate > 0 ? static_cast<int>(std::lround(sourceRate)) : 0;
    if (snapshot.recordingMaxFPS > 0 && fps > snapshot.recordingMaxFPS) {
        fps = static_cast<int>(snapshot.recordingMaxFPS);
    }
    return EnhancementRecordingPlan::Output{size.width(), size.height(), fps, false};
}

std::optional<QSize> V21VideoEnhancementController::screenshotOutputSize() const {
    if (profile_.enabled && screenshotUsesEnhancedSize_.value_or(false) && telemetry_ &&
        telemetry_->workingExtent.isUsable()) {
        return QSize(static_cast<int>(telemetry_->workingExtent.width),
                     static_cast<int>(telemetry_->workingExtent.height));
    }
    if (connectionSnapshot_.sourceWidth > 0 && connectionSnapshot_.sourceHeight > 0) {
        return QSize(static_cast<int>(connectionSnapshot_.sourceWidth),
                     static_cast<int>(connectionSnapshot_.sourceHeight));
    }
    if (telemetry_ && telemetry_->sourceExtent.isUsable()) {
        return QSize(static_cast<int>(telemetry_->sourceExtent.width), static_cast<int>(telemetry_->sourceExtent.height));
    }
    return std::nullopt;
}

void V21VideoEnhancementController::toggleCompare() {
    requireMainThread("toggleCompare");
    if (!profile_.enabled) {
        setMasterEnabled(true, true);
        if (profile_.enabled) {
            startSplitCompare();
        }
        return;
    }
    setCompareMode(profile_.compareMode == EnhancementCompareMode::off ? EnhancementCompareMode::splitVertical
                                                                        : EnhancementCompareMode::off);
}

void V21VideoEnhancementController::setPreviewMirrored(bool mirrored) {
    requireMainThread("setPreviewMirrored");
    if (previewMirrored_ == mirrored) {
        return;
    }
    previewMirrored_ = mirrored;
    emit previewMirroredChanged();
    if (profile_.enabled) {
        commitProfile(effectiveProfile());
    }
}

void V21VideoEnhancementController::setSplitPositionIfEnabled(float position) {
    requireMainThread("setSplitPositionIfEnabled");
    if (!std::isfinite(position) || !profile_.enabled) {
        return;
    }
    setSplitPosition(position);
}

}  // namespace framewell
