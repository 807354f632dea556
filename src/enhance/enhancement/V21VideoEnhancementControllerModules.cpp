#include "enhance/enhancement/V21VideoEnhancementController.h"

#include "imaging/enhancement/EnhancementPanelContract.h"
#include "imaging/enhancement/EnhancementPanelModules.h"

namespace framewell {

namespace {

const QString frameGenId = QStringLiteral("frameGen");
const QString superResolutionId = QStringLiteral("superResolution");
const QString hdrId = QStringLiteral("hdr");
const QString exclusionId = QStringLiteral("exclusion");

void setForAll(QMap<QString, QString>& into, const QStringList& modules, const QString& reason) {
    for (const QString& module : modules) {
        into.insert(module, reason);
    }
}

void setIfFree(QMap<QString, QString>& standby, const QString& module, const QString& reason) {
    if (!standby.contains(module)) {
        standby.insert(module, reason);
    }
}

}  // namespace

void V21VideoEnhancementController::setModule(const QString& moduleId, bool on) {
    requireMainThread("setModule");
    const EnhancementPanelContract contract = EnhancementPanelContract::builtIn();
    if (!contract.moduleOrder.contains(moduleId)) {
        return;
    }
    QMap<QString, bool> switches = EnhancementPanelModules::normalizedSwitches(moduleSwitches_.dictionary(), contract);
    switches.insert(moduleId, on);
    if (on) {
        // Fills in the module's settings when they are neutral; an edit that
        // would not validate leaves the user's profile as it is.
        const EnhancementProfile enabling = userProfile_.enablingModule(moduleId);
        if (enabling.isValid()) {
            setUserProfile(enabling);
        }
    }
    setModuleSwitches(EnhancementModuleSwitches::fromDictionary(switches));
    persistSettings();
    if (profile_.enabled) {
        commitProfile(effectiveProfile());
    } else if (on) {
        setMasterEnabled(true, true);
    }
}

void V21VideoEnhancementController::setFrameGenMode(EnhancementFrameGenMode mode) {
    if (mode == EnhancementFrameGenMode::off) {
        setModule(frameGenId, false);
        return;
    }
    selectFrameGenMode(mode);
    if (!moduleSwitches_.frameGen) {
        setModule(frameGenId, true);
    }
}

void V21VideoEnhancementController::setExclusionZone(EnhancementExclusionZone zone) {
    requireMainThread("setExclusionZone");
    if (zone == EnhancementExclusionZone::off) {
        setModule(exclusionId, false);
        return;
    }
    const bool wasOn = moduleSwitches_.exclusion;
    selectExclusionZone(zone, !wasOn);
    if (!wasOn) {
        setModule(exclusionId, true);
    }
}

std::optional<NormalizedRect> V21VideoEnhancementController::displayExclusionRect() const {
    if (!profile_.resolvedExclusionRect()) {
        return std::nullopt;
    }
    // The overlay draws over the mirrored preview itself, so it takes the
    // rectangle before the mirroring the renderer needs.
    return userProfile_.applyingModuleSwitches(moduleSwitches_).resolvedExclusionRect();
}

QList<EnhancementModuleState> V21VideoEnhancementController::moduleAvailability() const {
    const EnhancementPanelContract contract = EnhancementPanelContract::builtIn();
    const QStringList& all = contract.moduleOrder;
    EnhancementPanelContext context;
    context.globalEnabled = profile_.enabled;

    const bool bypassed = status_.kind == Status::Kind::bypass && status_.bypassReason.has_value();
    const SpatialPreviewBypass reason = bypassed ? *status_.bypassReason : SpatialPreviewBypass::disabled;
    if (bypassed && reason == SpatialPreviewBypass::unsupportedDevice) {
        setForAll(context.blocked, all, QStringLiteral("device_unsupported"));
    }
    if (profile_.enabled) {
        if (bypassed) {
            switch (reason) {
            case SpatialPreviewBypass::incompatibleEffects:
                setForAll(context.blocked, all, QStringLiteral("filter_conflict"));
                break;
            case SpatialPreviewBypass::gpuFailure:
            case SpatialPreviewBypass::resourceCreationFailed:
            case SpatialPreviewBypass::invalidCommandBuffer:
                setForAll(context.blocked, all, QStringLiteral("device_unsupported"));
                break;
            case SpatialPreviewBypass::scaleLimit:
            case SpatialPreviewBypass::aspectRatioMismatch:
            case SpatialPreviewBypass::pixelBudget:
            case SpatialPreviewBypass::invalidExtent:
            case SpatialPreviewBypass::unsupportedTexture:
                setForAll(context.blocked, all, QStringLiteral("source_unsupported"));
                break;
            default:
                break;
            }
        }

        const bool overBudget = bypassed && reason == SpatialPreviewBypass::overBudget;
        if (bypassed && reason == SpatialPreviewBypass::unsupportedColor && !moduleSwitches_.hdr) {
            for (const QString& module : all) {
                if (module != hdrId) {
                    context.standby.insert(module, QStringLiteral("hdr_passthrough"));
                }
            }
        } else if (overBudget) {
            setForAll(context.standby, all, QStringLiteral("over_budget_paused"));
        }

        if (profile_.compareMode != EnhancementCompareMode::off) {
            setIfFree(context.standby, frameGenId, QStringLiteral("paused_for_compare"));
        } else if (telemetry_) {
            const double rate = telemetry_->estimatedContentFPS;
            if (rate > 44.0 || (rate > 1.0 && rate < 20.0)) {
                setIfFree(context.standby, frameGenId, QStringLiteral("not_needed"));
            }
        }

        const std::int64_t level = telemetry_ ? telemetry_->degradationLevel : 0;
        if (telemetry_ && !overBudget) {
            if (level == 1) {
                context.notes.insert(superResolutionId, QStringLiteral("degraded"));
            } else if (level >= 3) {
                setIfFree(context.standby, frameGenId, QStringLiteral("over_budget_paused"));
            }
        }

        if (!telemetry_) {
            if (bypassed && reason == SpatialPreviewBypass::noUpscale) {
                setIfFree(context.standby, superResolutionId, QStringLiteral("not_needed"));
            }
        } else if (level >= 2 || telemetry_->adaptiveQualityReduced) {
            setIfFree(context.standby, superResolutionId, QStringLiteral("over_budget_paused"));
        } else if (telemetry_->workingExtent.width <= telemetry_->sourceExtent.width &&
                   telemetry_->workingExtent.height <= telemetry_->sourceExtent.height) {
            setIfFree(context.standby, superResolutionId, QStringLiteral("not_needed"));
        }

        if (telemetry_ && !telemetry_->sourceIsHDR && !telemetry_->hdrProxyActive) {
            setIfFree(context.standby, hdrId, QStringLiteral("not_needed"));
        }
    }
    return EnhancementPanelModules::resolveModuleStates(moduleSwitches_.dictionary(), context, contract);
}

}  // namespace framewell
