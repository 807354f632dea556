#pragma once

#include "capture/preview/EnhancementRendererStatus.h"
#include "imaging/enhancement/EnhancementEnums.h"
#include "imaging/enhancement/EnhancementModuleState.h"
#include "imaging/enhancement/EnhancementRecordingPlan.h"

#include <QLatin1StringView>
#include <QList>
#include <QSize>
#include <QString>

#include <optional>

namespace framewell {

class L10nManager;

// The short texts the sidebar, the connection guide and the workspace strip
// show about the enhancement: a status word, a one-line summary and a line
// about what a recording or a screenshot taken now would look like. Pure
// functions of the controller's published state; main thread (they read the
// language table).
class EnhancementSidebarSummary {
public:
    EnhancementSidebarSummary() = delete;

    // The text key of `status`; a comparing status shows as "original" when
    // the compare mode is the original picture.
    static QLatin1StringView statusTitleKey(const EnhancementRendererStatus& status,
                                            EnhancementCompareMode compareMode);

    // The modules that are requested and not blocked (standby counts).
    static qsizetype workingModuleCount(const QList<EnhancementModuleState>& availability);

    // What summaryText reads.
    struct State {
        bool enabled = false;
        QString presetTitle{};  // already localised
        bool presetModified = false;
        QList<EnhancementModuleState> availability{};
    };
    // "sidebar.ia.off" while enhancement is off; otherwise
    // "sidebar.ia.summary.enhance_on" filled with the preset title (followed
    // directly by "sidebar.ia.summary.modified_suffix" when modified) and
    // the working module count.
    static QString summaryText(const L10nManager& l10n, const State& state);

    // "sidebar.ia.summary.recording" with the recording's label ("processed"
    // or "original"), size and rate, then "sidebar.ia.summary.screenshot"
    // with the screenshot size, joined with " · "; each part only when its
    // size is known (a recording also needs a rate). Nothing when neither is.
    static std::optional<QString> outputSummaryText(const L10nManager& l10n,
                                                    const std::optional<EnhancementRecordingPlan::Output>& recording,
                                                    bool recordingUsesEnhancedFrames,
                                                    const std::optional<QSize>& screenshot);
};

}  // namespace framewell
