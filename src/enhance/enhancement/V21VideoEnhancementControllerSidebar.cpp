#include "enhance/enhancement/V21VideoEnhancementController.h"

#include "enhance/enhancement/EnhancementSidebarSummary.h"

namespace framewell {

QString V21VideoEnhancementController::statusTitleKey() const {
    return EnhancementSidebarSummary::statusTitleKey(status_, profile_.compareMode);
}

QString V21VideoEnhancementController::summaryText() const {
    if (!profile_.enabled) {
        return EnhancementSidebarSummary::summaryText(services_.l10n, {});
    }
    return EnhancementSidebarSummary::summaryText(services_.l10n, {
                                                                      .enabled = true,
                                                                      .presetTitle = activePresetTitle(),
                                                                      .presetModified = isPresetModified(),
                                                                      .availability = moduleAvailability(),
                                                                  });
}

std::optional<QString> V21VideoEnhancementController::outputSummaryText() const {
    return EnhancementSidebarSummary::outputSummaryText(services_.l10n, recordingOutputSize(),
                                                        recordingUsesEnhancedFrames(), screenshotOutputSize());
}

}  // namespace framewell
