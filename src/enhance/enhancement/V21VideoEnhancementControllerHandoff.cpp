#include "enhance/enhancement/V21VideoEnhancementController.h"

#include "platform/MainThread.h"
#include "platform/Scheduler.h"

#include <QLatin1StringView>
#include <QtGlobal>

#include <array>

namespace framewell {

bool isV21VideoEnhancementEnabled() {
    static constexpr const char* name = "RAVIK_V21_VIDEO_ENHANCEMENT";
    return !qEnvironmentVariableIsSet(name) || qgetenv(name) != QByteArrayLiteral("0");
}

void V21VideoEnhancementController::hopToMain(std::function<void(V21VideoEnhancementController&)> apply) {
    if (!isV21VideoEnhancementEnabled()) {
        return;
    }
    if (platform::isMainThread()) {
        apply(*this);
        return;
    }
    // The anchor is reset when the instance goes, so a late post finds
    // nothing instead of a destroyed controller.
    platform::Scheduler::main().post(
        [weak = std::weak_ptr<V21VideoEnhancementController*>(anchor_), apply = std::move(apply)] {
            if (const auto anchor = weak.lock()) {
                apply(**anchor);
            }
        });
}

void V21VideoEnhancementController::postRendererStatus(const Status& status) {
    hopToMain([status](V21VideoEnhancementController& controller) { controller.applyRendererStatus(status); });
}

void V21VideoEnhancementController::postActiveStages(const QStringList& stages) {
    hopToMain([stages](V21VideoEnhancementController& controller) { controller.applyActiveStages(stages); });
}

void V21VideoEnhancementController::postTelemetry(const std::optional<EnhancementLiveTelemetry>& telemetry) {
    hopToMain([telemetry](V21VideoEnhancementController& controller) { controller.applyTelemetry(telemetry); });
}

void V21VideoEnhancementController::postConnectionSnapshot(const V21ConnectionSnapshot& snapshot) {
    hopToMain([snapshot](V21VideoEnhancementController& controller) { controller.applyConnectionSnapshot(snapshot); });
}

void V21VideoEnhancementController::applyRendererStatus(const Status& status) {
    requireMainThread("applyRendererStatus");
    // A disabled controller keeps the status its master switch set.
    if (!profile_.enabled || status == status_) {
        return;
    }
    setStatus(status);
    logLine(QStringLiteral("state=%1 compare=%2 stages=%3")
                .arg(status_.description(), rawValue(profile_.compareMode), activeStages_.join(QLatin1Char(','))));
}

void V21VideoEnhancementController::applyActiveStages(const QStringList& stages) {
    requireMainThread("applyActiveStages");
    setActiveStages(profile_.enabled ? stages : QStringList{});
}

void V21VideoEnhancementController::applyTelemetry(const std::optional<EnhancementLiveTelemetry>& telemetry) {
    requireMainThread("applyTelemetry");
    setTelemetry(profile_.enabled ? telemetry : std::nullopt);
}

void V21VideoEnhancementController::applyConnectionSnapshot(const V21ConnectionSnapshot& snapshot) {
    requireMainThread("applyConnectionSnapshot");
    if (snapshot == connectionSnapshot_) {
        return;
    }
    connectionSnapshot_ = snapshot;
    emit connectionSnapshotChanged();
    resumeRememberedEnable();
}

namespace {

struct ModulePresentation {
    QLatin1StringView key;
    QLatin1StringView symbol;
    QLatin1StringView titleKey;
};

// The last row also serves every key the table does not list.
constexpr std::array<ModulePresentation, 7> modulePresentations{{
    {QLatin1StringView("frameGen"), QLatin1StringView("forward.frame"), QLatin1StringView("enh_panel.module.frame_gen")},
    {QLatin1StringView("superResolution"), QLatin1StringView("arrow.up.left.and.arrow.down.right"),
     QLatin1StringView("enh_panel.module.super_resolution")},
    {QLatin1StringView("clean"), QLatin1StringView("drop"), QLatin1StringView("enh_panel.module.clean")},
    {QLatin1StringView("detail"), QLatin1StringView("scope"), QLatin1StringView("enh_panel.module.detail")},
    {QLatin1StringView("hdr"), QLatin1StringView("sun.max"), QLatin1StringView("enh_panel.module.hdr")},
    {QLatin1StringView("picture"), QLatin1StringView("slider.horizontal.3"), QLatin1StringView("enh_panel.module.picture")},
    {QLatin1StringView("exclusion"), QLatin1StringView("shield"), QLatin1StringView("enh_panel.module.exclusion")},
}};

const ModulePresentation& presentation(const QString& moduleKey) {
    for (const ModulePresentation& row : modulePresentations) {
        if (moduleKey == row.key) {
            return row;
        }
    }
    return modulePresentations.back();
}

}  // namespace

QString V21VideoEnhancementController::moduleSymbolName(const QString& moduleKey) {
    return presentation(moduleKey).symbol;
}

QString V21VideoEnhancementController::moduleTitleKey(const QString& moduleKey) {
    return presentation(moduleKey).titleKey;
}

QColor V21VideoEnhancementController::accentColor() {
    static const QColor color = QColor::fromRgbF(1.0F, 107.0F / 255.0F, 0.0F, 1.0F);
    return color;
}

}  // namespace framewell
