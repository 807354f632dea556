#include "imaging/enhancement/EnhancementPanelContract.h"

#include <QSet>

namespace framewell {

namespace {

bool hasNoDuplicate(const QStringList& list) {
    return QSet<QString>(list.cbegin(), list.cend()).size() == list.size();
}

bool sharesEntry(const QStringList& first, const QStringList& second) {
    for (const QString& entry : first) {
        if (second.contains(entry)) {
            return true;
        }
    }
    return false;
}

EnhancementPanelContract makeBuiltIn() {
    EnhancementPanelContract contract;
    contract.version = QStringLiteral("panel-modules-1");
    contract.moduleOrder = {QStringLiteral("frameGen"), QStringLiteral("superResolution"), QStringLiteral("clean"),
                            QStringLiteral("detail"),   QStringLiteral("hdr"),             QStringLiteral("picture"),
                            QStringLiteral("exclusion")};
    contract.primaryModules = contract.moduleOrder.mid(0, 4);
    contract.blockingReasons = {QStringLiteral("device_unsupported"), QStringLiteral("source_unsupported"),
                                QStringLiteral("filter_conflict")};
    contract.standbyReasons = {QStringLiteral("global_off"),         QStringLiteral("hdr_passthrough"),
                               QStringLiteral("requires_other_module"), QStringLiteral("over_budget_paused"),
                               QStringLiteral("paused_for_compare"), QStringLiteral("not_needed")};
    contract.reasonPriority = contract.blockingReasons + contract.standbyReasons;
    contract.activeNotes = {QStringLiteral("degraded"), QStringLiteral("measuring")};
    return contract;
}

}  // namespace

EnhancementPanelContract EnhancementPanelContract::builtIn() {
    static const EnhancementPanelContract contract = makeBuiltIn();
    return contract;
}

bool EnhancementPanelContract::isValid() const {
    if (moduleOrder.isEmpty() || !hasNoDuplicate(moduleOrder)) {
        return false;
    }
    if (sharesEntry(blockingReasons, standbyReasons)) {
        return false;
    }
    const QStringList allReasons = blockingReasons + standbyReasons;
    if (!hasNoDuplicate(reasonPriority) ||
        QSet<QString>(reasonPriority.cbegin(), reasonPriority.cend()) !=
            QSet<QString>(allReasons.cbegin(), allReasons.cend())) {
        return false;
    }
    if (!hasNoDuplicate(primaryModules) || primaryModules != moduleOrder.mid(0, primaryModules.size())) {
        return false;
    }
    return hasNoDuplicate(activeNotes) && !sharesEntry(activeNotes, allReasons);
}

}  // namespace framewell
