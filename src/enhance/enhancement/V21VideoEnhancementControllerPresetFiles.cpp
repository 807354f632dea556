#include "enhance/enhancement/V21VideoEnhancementController.h"

#include "enhance/enhancement/EnhancementPresetFiles.h"
#include "enhance/enhancement/EnhancementUserPresetStore.h"

namespace framewell {

void V21VideoEnhancementController::exportPreset() {
    requireMainThread("exportPreset");
    const std::optional<EnhancementUserPreset> active = activeUserPreset();
    const EnhancementPresetFiles files(services_.filePanels, services_.clock);
    if (const std::optional<EnhancementPresetFiles::Status> status =
            files.exportPreset(effectiveProfile(), active ? std::optional(active->name) : std::nullopt)) {
        setExportStatusMessage(status->localized(services_.l10n));
    }
}

void V21VideoEnhancementController::importPreset() {
    requireMainThread("importPreset");
    const EnhancementPresetFiles files(services_.filePanels, services_.clock);
    if (const std::optional<EnhancementPresetFiles::ImportOutcome> outcome = files.importPreset()) {
        finishImport(*outcome);
    }
}

void V21VideoEnhancementController::importPresetFile(const QString& path) {
    requireMainThread("importPresetFile");
    finishImport(EnhancementPresetFiles(services_.filePanels, services_.clock).importPresetFile(path));
}

void V21VideoEnhancementController::finishImport(const EnhancementPresetFiles::ImportOutcome& outcome) {
    if (!outcome) {
        setExportStatusMessage(outcome.error().localized(services_.l10n));
        return;
    }
    const EnhancementPresetFiles::Status status =
        addImportedPreset(outcome->profile, outcome->name) ? EnhancementPresetFiles::Status::imported(outcome->fileName)
                                                           : EnhancementPresetFiles::Status::importFailed();
    setExportStatusMessage(status.localized(services_.l10n));
}

std::optional<QUuid> V21VideoEnhancementController::addImportedPreset(const EnhancementProfile& profile,
                                                                       const QString& name) {
    requireMainThread("addImportedPreset");
    // Imports never deduplicate, so the list is bounded here.
    if (std::ssize(userPresets_) >= EnhancementUserPresetStore::maximumUserPresetCount) {
        return std::nullopt;
    }
    const std::optional<EnhancementUserPreset> preset =
        EnhancementPresetFiles::makeImportedPreset(profile, name, services_.clock.currentDateTimeUtc());
    if (!preset) {
        return std::nullopt;
    }
    std::vector<EnhancementUserPreset> presets{*preset};
    presets.insert(presets.end(), userPresets_.cbegin(), userPresets_.cend());
    setUserPresets(presets);
    EnhancementUserPresetStore(services_.defaults).saveUserPresets(userPresets_);
    applyUserPreset(preset->id);
    return preset->id;
}

}  // namespace framewell
