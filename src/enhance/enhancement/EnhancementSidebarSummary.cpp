#include "enhance/enhancement/EnhancementSidebarSummary.h"

#include "app/L10nManager.h"

#include <QStringList>

#include <algorithm>

namespace framewell {

namespace {

using Kind = EnhancementRendererStatus::Kind;

QLatin1StringView bypassTitleKey(std::optional<SpatialPreviewBypass> reason) {
    switch (reason.value_or(SpatialPreviewBypass::disabled)) {
    case SpatialPreviewBypass::unsupportedDevice:
        return QLatin1StringView("video_enhancement.unsupported");
    case SpatialPreviewBypass::noUpscale:
        return QLatin1StringView("video_enhancement.enlarge_hint");
    case SpatialPreviewBypass::unsupportedColor:
        return QLatin1StringView("video_enhancement.sdr_only");
    case SpatialPreviewBypass::overBudget:
        return QLatin1StringView("video_enhancement.paused");
    case SpatialPreviewBypass::incompatibleEffects:
        return QLatin1StringView("video_enhancement.styles_active");
    case SpatialPreviewBypass::resourceCreationFailed:
    case SpatialPreviewBypass::gpuFailure:
        return QLatin1StringView("video_enhancement.failed");
    default:
        return QLatin1StringView("video_enhancement.original");
    }
}

}  // namespace

QLatin1StringView EnhancementSidebarSummary::statusTitleKey(const EnhancementRendererStatus& status,
                                                            EnhancementCompareMode compareMode) {
    switch (status.kind) {
    case Kind::bypass:
        return bypassTitleKey(status.bypassReason);
    case Kind::off:
        return QLatin1StringView("video_enhancement.off");
    case Kind::starting:
        return QLatin1StringView("video_enhancement.starting");
    case Kind::active:
        return QLatin1StringView("video_enhancement.active");
    case Kind::comparing:
        return compareMode == EnhancementCompareMode::original ? QLatin1StringView("video_enhancement.original")
                                                               : QLatin1StringView("video_enhancement.comparing");
    }
    return QLatin1StringView("video_enhancement.off");
}

qsizetype EnhancementSidebarSummary::workingModuleCount(const QList<EnhancementModuleState>& availability) {
    return std::ranges::count_if(availability, [](const EnhancementModuleState& module) {
        return module.requested && module.state != EnhancementModuleDisplayState::blocked;
    });
}

QString EnhancementSidebarSummary::summaryText(const L10nManager& l10n, const State& state) {
    if (!state.enabled) {
        return l10n.localized(QStringLiteral("sidebar.ia.off"));
    }
    QString title = state.presetTitle;
    if (state.presetModified) {
        title += l10n.localized(QStringLiteral("sidebar.ia.summary.modified_suffix"));
    }
    return l10n.localized(QStringLiteral("sidebar.ia.summary.enhance_on"),
                          {title, static_cast<qlonglong>(workingModuleCount(state.availability))});
}

std::optional<QString> EnhancementSidebarSummary::outputSummaryText(
    const L10nManager& l10n, const std::optional<EnhancementRecordingPlan::Output>& recording,
    bool recordingUsesEnhancedFrames, const std::optional<QSize>& screenshot) {
    const QString times = QStringLiteral("\u00D7");
    QStringList parts;
    if (recording) {
        const QString label = l10n.localized(recordingUsesEnhancedFrames ? QStringLiteral("sidebar.ia.info.processed")
                                                                         : QStringLiteral("sidebar.ia.info.original"));
        const QString item = label + u' ' + QString::number(recording->width) + times +
                             QString::number(recording->height) + u'@' + QString::number(recording->fps);
        parts.append(l10n.localized(QStringLiteral("sidebar.ia.summary.recording"), {item}));
    }
    if (screenshot) {
        const QString size = QString::number(screenshot->width()) + times + QString::number(screenshot->height());
        parts.append(l10n.localized(QStringLiteral("sidebar.ia.summary.screenshot"), {size}));
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

}  // namespace framewell
