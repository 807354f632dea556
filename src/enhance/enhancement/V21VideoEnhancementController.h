#pragma once

#include "capture/preview/EnhancementStatusReporter.h"
#include "enhance/enhancement/EnhancementPresetFiles.h"
#include "enhance/enhancement/EnhancementUserPreset.h"
#include "enhance/enhancement/V21ConnectionSnapshot.h"
#include "imaging/enhancement/EnhancementLiveTelemetry.h"
#include "imaging/enhancement/EnhancementModuleState.h"
#include "imaging/enhancement/EnhancementModuleSwitches.h"
#include "imaging/enhancement/EnhancementPresetChoice.h"
#include "imaging/enhancement/EnhancementProfile.h"
#include "imaging/enhancement/EnhancementRecordingPlan.h"
#include "imaging/enhancement/OutputFrameSource.h"
#include "platform/Clipboard.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace framewell {

class FileLogger;
class L10nManager;

namespace platform {
class FilePanels;
class UserDefaults;
}  // namespace platform

// False only while the environment variable RAVIK_V21_VIDEO_ENHANCEMENT is
// exactly "0": the whole process then runs without enhancement. Read at every
// call; any thread.
bool isV21VideoEnhancementEnabled();

// The one owner of the user's enhancement state: master and module switches,
// the user's profile and the effective one handed to the preview hub,
// presets and quick scenarios, the setters behind the panels, persistence,
// and the renderer's status, stages and telemetry. Main thread; only the
// post entries may be called from any thread.
//
// `userProfile` is what the user chose (edited, persisted, restored);
// `profile` is the effective profile last committed, the default (disabled)
// one while enhancement is off. Enhancement runs exactly while
// `profile().enabled`.
class V21VideoEnhancementController final : public QObject, public EnhancementStatusReporter {
    Q_OBJECT
public:
    using Status = EnhancementRendererStatus;

    enum class QuickScenario { handheldSplit, smooth60, minimapGuard, darkHdrClean };

    // Usage reporting: category, action, optional value.
    using UsageEventHook = std::function<void(const QString&, const QString&, std::optional<std::int64_t>)>;

    // Everything the controller reaches outside itself.
    struct Services {
        platform::UserDefaults& defaults;
        L10nManager& l10n;
        FileLogger& logger;
        platform::NotificationCenter& notifications;
        const platform::Clock& clock;
        // Commits a profile to the live preview (the hub's
        // setEnhancementProfile).
        std::function<void(const EnhancementProfile&)> commitToHub;
        // Whether a compute device to run the chain on exists.
        std::function<bool()> computeDeviceAvailable;
        // The open and save panels of preset export and import.
        platform::FilePanels& filePanels;
        // Where the export recipe is copied to.
        platform::Clipboard& clipboard = platform::Clipboard::system();
    };

    // Why freezeExportRecipe refused, checked in this order.
    enum class ExportRecipeFreezeError { unsupportedScope, invalidDimensions, invalidProfile };

    static constexpr const char* masterEnabledKey = "video_enhancement.master_enabled.v1";
    static constexpr const char* colorStyleActiveNotification = "ravik.v21.enhancement.color-style-active";

    // Runs the start-up sequence: loads the stored state and observes the
    // style-active notification. Enhancement stays off until a remembered
    // enable meets a source with video, or the user switches it on.
    explicit V21VideoEnhancementController(Services services, QObject* parent = nullptr);
    ~V21VideoEnhancementController() override;

    // The process's instance: the one installShared() built at start, else
    // one over the standard services made on first use. Main thread.
    static V21VideoEnhancementController& shared();
    // Builds the process's instance over `services` and installs it as the
    // preview's status reporter; when one exists already, returns it
    // unchanged. Main thread.
    static V21VideoEnhancementController& installShared(Services services);

    // The process-wide mirror of `profile().enabled` for readers on other
    // threads (written with release order, read with acquire).
    static bool processEnhancementEnabled();

    // --- Published state --------------------------------------------------
    bool pendingRememberedEnable() const { return pendingRememberedEnable_; }
    const EnhancementProfile& profile() const { return profile_; }
    const EnhancementProfile& userProfile() const { return userProfile_; }
    const EnhancementModuleSwitches& moduleSwitches() const { return moduleSwitches_; }
    const std::vector<EnhancementUserPreset>& userPresets() const { return userPresets_; }
    const std::optional<QUuid>& activeUserPresetID() const { return activeUserPresetID_; }
    const Status& status() const { return status_; }
    const QStringList& activeStages() const { return activeStages_; }
    const std::optional<EnhancementLiveTelemetry>& telemetry() const { return telemetry_; }
    const V21ConnectionSnapshot& connectionSnapshot() const { return connectionSnapshot_; }
    bool virtualCameraEnhancementEnabled() const { return virtualCameraEnhancementEnabled_; }
    const std::optional<OutputFrameSource>& recordingFrameSource() const { return recordingFrameSource_; }
    const std::optional<bool>& screenshotUsesEnhancedSize() const { return screenshotUsesEnhancedSize_; }
    bool hasHostColorOrAdjustmentActive() const { return hasHostColorOrAdjustmentActive_; }
    bool isHoldingOriginal() const { return isHoldingOriginal_; }
    bool hostShowsSourceOutputBar() const { return hostShowsSourceOutputBar_; }
    bool exportBusy() const { return exportBusy_; }
    const std::optional<QString>& exportStatusMessage() const { return exportStatusMessage_; }
    bool previewMirrored() const { return previewMirrored_; }
    EnhancementPreset lastNonOffPreset() const { return lastNonOffPreset_; }

    // Plain writes of the published state (observers are notified on change).
    void setProfile(const EnhancementProfile& profile);  // the process-wide flag follows
    void setUserProfile(const EnhancementProfile& profile);
    void setModuleSwitches(const EnhancementModuleSwitches& switches);
    void setUserPresets(const std::vector<EnhancementUserPreset>& presets);
    void setVirtualCameraEnhancementEnabled(bool enabled);  // persisted
    void setRecordingFrameSource(std::optional<OutputFrameSource> source);
    void setScreenshotUsesEnhancedSize(std::optional<bool> enhanced);
    void setHasHostColorOrAdjustmentActive(bool active);
    void setHoldingOriginal(bool holding);
    void setHostShowsSourceOutputBar(bool shows);
    void setExportBusy(bool busy);
    void setExportStatusMessage(const std::optional<QString>& message);

    // --- Host hooks (stored only; a missing hook is skipped) ---------------
    UsageEventHook onUsageEvent;
    std::function<void(OutputFrameSource)> onSetRecordingFrameSource;
    std::function<void(bool)> onHoldOriginalChanged;
    std::function<void(bool)> onSetScreenshotUsesEnhancedSize;
    std::function<void()> onTakeScreenshot;
    std::function<void()> onOpenGuide;

    // --- Master switch and commit -----------------------------------------
    // `remember`: the choice is the user's and is stored for the next start.
    void setMasterEnabled(bool enabled, bool remember);
    // Switches on when a remembered enable waits and the source now delivers
    // video.
    void resumeRememberedEnable();
    EnhancementProfile effectiveProfile() const;
    void persistSettings();
    // Publishes a valid profile as the effective one and hands it to the hub;
    // an invalid one is dropped.
    void commitProfile(const EnhancementProfile& profile);
    void toggleCompare();
    void setPreviewMirrored(bool mirrored);
    void setSplitPositionIfEnabled(float position);
    OutputFrameSource effectiveRecordingFrameSource() const;
    // Recordings take the enhanced picture: the processed source is chosen
    // and the chain confirmed running.
    bool recordingUsesEnhancedFrames() const;
    // The running recording's size and rate, else the ones planned from the
    // source and the recording limits; nothing without a source size.
    std::optional<EnhancementRecordingPlan::Output> recordingOutputSize() const;
    // The size a screenshot taken now would have: the enhanced (working)
    // size while the chain runs and the host asks for enhanced screenshots,
    // else the source size; nothing when no size is known.
    std::optional<QSize> screenshotOutputSize() const;

    // --- Modules -------------------------------------------------------------
    void setModule(const QString& moduleId, bool on);
    QList<EnhancementModuleState> moduleAvailability() const;
    void setFrameGenMode(EnhancementFrameGenMode mode);
    void setExclusionZone(EnhancementExclusionZone zone);
    std::optional<NormalizedRect> displayExclusionRect() const;

    // --- Presets and quick scenarios ----------------------------------------
    static EnhancementProfile quickScenarioProfile(QuickScenario scenario);
    void applyScenePreset(EnhancementPreset preset);
    void applyUserPreset(const QUuid& id);
    void applyQuickScenario(QuickScenario scenario);
    void revertPreset();
    void persistActiveUserPreset(const std::optional<QUuid>& id);
    static std::optional<QUuid> loadActiveUserPresetID(platform::UserDefaults& defaults);
    std::optional<EnhancementUserPreset> activeUserPreset() const;
    QList<EnhancementPresetChoice> presetChoices() const;
    QString activePresetTitle() const;
    bool isPresetModified() const;
    static QString presetTitleKey(EnhancementPreset preset);

    // --- Sidebar texts ----------------------------------------------------------
    // The text key of the current status (the caller localises it).
    QString statusTitleKey() const;
    // One localised line: off, or the preset's title with the number of
    // modules at work.
    QString summaryText() const;
    // What a recording and a screenshot taken now would look like; nothing
    // when neither size is known.
    std::optional<QString> outputSummaryText() const;

    // --- Preset files (outcomes land in exportStatusMessage) -----------------
    void exportPreset();
    void importPreset();
    void importPresetFile(const QString& path);
    // Adds the preset first in the list, stores the list and applies it;
    // nothing when the profile is not valid or the list is full.
    std::optional<QUuid> addImportedPreset(const EnhancementProfile& profile, const QString& name);

    // --- Still export (outcomes land in exportStatusMessage) -----------------
    // The profile the still actions start from: the effective profile while
    // it is enabled, else the built-in profile of the last preset other than
    // off (console crisp in its place); always enabled, never comparing and
    // without frame generation.
    EnhancementProfile stillProfile() const;
    // Freezes the current still settings and sizes into the JSON recipe and
    // puts its text on the clipboard. The source is the live source size
    // (1920×1080 without telemetry), the output what the plan upscales it
    // to. A recipe that cannot be made leaves the clipboard alone.
    void copyExportRecipe();
    // The recipe (schema version 2) of `profile` for a `scope` of "still" or
    // "offlineVideo": every side at least 64; a disabled profile gives the
    // pass-through recipe, which has no intermediate and an output equal to
    // the source. Single-precision settings are widened to double exactly.
    // Pure; any thread.
    static std::expected<QJsonObject, ExportRecipeFreezeError> freezeExportRecipe(
        const EnhancementProfile& profile, const QString& scope, std::int64_t sourceWidth, std::int64_t sourceHeight,
        std::int64_t outputWidth, std::int64_t outputHeight,
        const std::optional<SpatialPreviewExtent>& intermediate = std::nullopt);

    // --- Profile setters (each clamps, validates, stores, persists and, while
    // enhancement runs, commits) ----------------------------------------------
    void startSplitCompare();
    void setCompareMode(EnhancementCompareMode mode);
    void setSplitPosition(float position);
    void setResolutionMode(SpatialResolutionMode mode);
    void setDualPassMode(DualPassSRMode mode);
    void setRotationQuarterTurns(std::int64_t turns);
    void setRotation(std::int64_t turns);
    void setAntiAliasingEnabled(bool enabled);
    void setAAPlacement(EnhancementAAPlacement placement);
    void setCleanDenoise(float value);
    void setCleanDeband(float value);
    void setCleanChromaDenoise(float value);
    void setCleanLayers(const QList<EnhancementCleanLayerSettings>& layers);
    void collapseCleanLayers(const std::optional<EnhancementCleanLayerSettings>& layer);
    void updateCleanLayer(int index, double value, const std::function<void(EnhancementCleanLayerSettings&, float)>& edit);
    void addCleanLayer();
    void removeLastCleanLayer();
    void setDetailSharpness(float value);
    void setDetailAntiRinging(float value);
    void setSecondPassDetailEnabled(bool enabled);
    void setSecondPassSharpness(float value);
    void setSecondPassAntiRinging(float value);
    void setHudTextProtection(float value);
    void setSkinProtection(float value);
    void setPictureAutomatic(bool automatic);
    void adoptAutoPicture(EnhancementPreset preset);
    void setPictureAutoAmount(float value);
    void setPictureStrengthMix(float value);
    void setPictureShadowLift(float value);
    void setPictureHighlightProtect(float value);
    void setPictureClarity(float value);
    void setPictureVibrance(float value);
    void setPictureChromaKeep(float value);
    void setPictureHueShift(float value);
    void setPictureNeutralBalance(float value);
    void setPictureLumaKeep(float value);
    void setPictureLocalCompression(float value);
    void setPictureTemporalStability(float value);
    void selectFrameGenMode(EnhancementFrameGenMode mode);
    void setFrameGenBlendStrength(float value);
    void setFrameGenMotionTolerance(float value);
    void setHdrPeakHeadroom(float value);
    void setHdrGamutCompression(float value);
    void updateWave2(const std::function<void(Wave2EnhancementSettings&)>& edit);
    void resetWave2();
    void selectExclusionZone(EnhancementExclusionZone zone, bool revealOutline);
    void setCustomExclusionRect(double x, double y, double width, double height);
    void clearCustomExclusionRect();
    void setShowExclusionOutline(bool show);
    void hideExclusionOutline();
    void setExclusionFeather(float value);
    NormalizedRect editableExclusionRect() const;
    bool anyPictureModuleOn() const;
    double budgetLimitMilliseconds() const;
    void resetBudget();

    // --- Renderer hand-off ---------------------------------------------------
    // Any thread: dropped while the kill switch is off; applied at once on
    // the main thread, otherwise queued to it in call order.
    void postRendererStatus(const Status& status) override;
    void postActiveStages(const QStringList& stages) override;
    void postTelemetry(const std::optional<EnhancementLiveTelemetry>& telemetry) override;
    void postConnectionSnapshot(const V21ConnectionSnapshot& snapshot);
    // Their main-thread halves.
    void applyRendererStatus(const Status& status);
    void applyActiveStages(const QStringList& stages);
    void applyTelemetry(const std::optional<EnhancementLiveTelemetry>& telemetry);
    // A new snapshot may resume a remembered enable.
    void applyConnectionSnapshot(const V21ConnectionSnapshot& snapshot);

    // The panel's symbol and title key of a module; an unknown key gets the
    // exclusion zone's.
    static QString moduleSymbolName(const QString& moduleKey);
    static QString moduleTitleKey(const QString& moduleKey);
    // The enhancement panel's accent (sRGB orange).
    static QColor accentColor();

signals:
    void pendingRememberedEnableChanged();
    void profileChanged();
    void userProfileChanged();
    void moduleSwitchesChanged();
    void userPresetsChanged();
    void activeUserPresetIDChanged();
    void statusChanged();
    void activeStagesChanged();
    void telemetryChanged();
    void connectionSnapshotChanged();
    void virtualCameraEnhancementEnabledChanged(bool enabled);
    void hostStateChanged();
    void exportStateChanged();
    void previewMirroredChanged();

private:
    // Stores `value` and notifies observers when it differs.
    template <typename T>
    void assign(T& field, const T& value, void (V21VideoEnhancementController::*changed)()) {
        if (field != value) {
            field = value;
            emit(this->*changed)();
        }
    }

    // Stops the process when called off the main thread.
    static void requireMainThread(const char* operation);

    void setPendingRememberedEnable(bool pending);
    void setStatus(const Status& status);
    void setActiveStages(const QStringList& stages);
    void setTelemetry(const std::optional<EnhancementLiveTelemetry>& telemetry);
    void storeActiveUserPresetID(const std::optional<QUuid>& id);
    void emitUsage(const QString& category, const QString& action, std::optional<std::int64_t> value = std::nullopt);
    void logLine(const QString& message);
    // The master-on failure for an effective profile that does not validate.
    void refuseInvalidEffectiveProfile(const char* operation);

    void finishImport(const EnhancementPresetFiles::ImportOutcome& outcome);

    // The common sequence of every profile setter.
    void editUserProfile(const char* operation, const std::function<void(EnhancementProfile&)>& change);
    // Runs `apply` now on the main thread, else queues it there for as long
    // as this instance lives; nothing while the kill switch is off.
    void hopToMain(std::function<void(V21VideoEnhancementController&)> apply);

    Services services_;
    platform::NotificationCenter::Observation styleObserver_;
    EnhancementPreset lastNonOffPreset_ = EnhancementPreset::consoleCrisp;
    std::optional<platform::WallTime> enabledSince_;
    bool pendingRememberedEnable_ = false;
    EnhancementProfile profile_;
    EnhancementProfile userProfile_;
    EnhancementModuleSwitches moduleSwitches_;
    std::vector<EnhancementUserPreset> userPresets_;
    std::optional<QUuid> activeUserPresetID_;
    Status status_;
    QStringList activeStages_;
    std::optional<EnhancementLiveTelemetry> telemetry_;
    V21ConnectionSnapshot connectionSnapshot_;
    bool virtualCameraEnhancementEnabled_ = true;
    std::optional<OutputFrameSource> recordingFrameSource_;
    std::optional<bool> screenshotUsesEnhancedSize_;
    bool hasHostColorOrAdjustmentActive_ = false;
    bool isHoldingOriginal_ = false;
    bool hostShowsSourceOutputBar_ = false;
    bool exportBusy_ = false;
    std::optional<QString> exportStatusMessage_;
    bool previewMirrored_ = false;
    // Lets queued posts find out whether the instance still lives.
    std::shared_ptr<V21VideoEnhancementController*> anchor_;
};

}  // namespace framewell
