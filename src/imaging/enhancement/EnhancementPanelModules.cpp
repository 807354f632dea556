#include "imaging/enhancement/EnhancementPanelModules.h"

namespace framewell::EnhancementPanelModules {

namespace {

// The entry of `moduleId` in `reasons` when the contract lists it in `allowed`.
QStringList listedEntry(const QString& moduleId, const QMap<QString, QString>& reasons, const QStringList& allowed) {
    const auto found = reasons.constFind(moduleId);
    if (found != reasons.cend() && allowed.contains(found.value())) {
        return {found.value()};
    }
    return {};
}

}  // namespace

Switches normalizedSwitches(const Switches& switches, const EnhancementPanelContract& contract) {
    Switches result;
    for (const QString& id : contract.moduleOrder) {
        result.insert(id, switches.value(id, false));
    }
    return result;
}

std::optional<QString> highestPriorityReason(const QStringList& candidates, const EnhancementPanelContract& contract) {
    for (const QString& reason : contract.reasonPriority) {
        if (candidates.contains(reason)) {
            return reason;
        }
    }
    return std::nullopt;
}

std::optional<QString> blockingReason(const QString& moduleId, const QMap<QString, QString>& blocked,
                                      const EnhancementPanelContract& contract) {
    return highestPriorityReason(listedEntry(moduleId, blocked, contract.blockingReasons), contract);
}

QList<EnhancementModuleState> resolveModuleStates(const Switches& switches, const EnhancementPanelContext& context,
                                                  const EnhancementPanelContract& contract) {
    QList<EnhancementModuleState> states;
    states.reserve(contract.moduleOrder.size());
    for (const QString& id : contract.moduleOrder) {
        EnhancementModuleState row;
        row.id = id;
        row.requested = switches.value(id, false);
        // Blocking is decided before the switch: a blocked module shows as
        // blocked whether or not the user switched it on.
        if (auto reason = blockingReason(id, context.blocked, contract)) {
            row.state = EnhancementModuleDisplayState::blocked;
            row.reason = std::move(reason);
        } else if (!row.requested) {
            row.state = EnhancementModuleDisplayState::off;
        } else {
            QStringList candidates;
            if (!context.globalEnabled) {
                candidates.append(QStringLiteral("global_off"));
            }
            candidates += listedEntry(id, context.standby, contract.standbyReasons);
            if (auto standbyReason = highestPriorityReason(candidates, contract)) {
                row.state = EnhancementModuleDisplayState::standby;
                row.reason = std::move(standbyReason);
            } else {
                row.state = EnhancementModuleDisplayState::active;
                const QStringList note = listedEntry(id, context.notes, contract.activeNotes);
                if (!note.isEmpty()) {
                    row.note = note.first();
                }
            }
        }
        states.append(row);
    }
    return states;
}

std::optional<EnhancementSwitchChange> requestModule(const QString& moduleId, bool on, const Switches& switches,
                                                     const EnhancementPanelContext& context,
                                                     const EnhancementPanelContract& contract) {
    if (!contract.moduleOrder.contains(moduleId)) {
        return std::nullopt;
    }
    EnhancementSwitchChange change{normalizedSwitches(switches, contract), context.globalEnabled, std::nullopt};
    if (!on) {
        change.switches.insert(moduleId, false);
        return change;
    }
    if (auto reason = blockingReason(moduleId, context.blocked, contract)) {
        change.rejected = std::move(reason);
        return change;
    }
    change.switches.insert(moduleId, true);
    change.globalEnabled = true;  // switching any module on turns the master switch on
    return change;
}

EnhancementSwitchChange requestGlobal(bool on, const Switches& switches, const EnhancementPanelContext& context,
                                      const QStringList& preferredModules, const EnhancementPanelContract& contract) {
    EnhancementSwitchChange change{normalizedSwitches(switches, contract), on, std::nullopt};
    if (!on || change.switches.values().contains(true)) {
        return change;
    }
    for (const QString& id : preferredModules) {
        if (change.switches.contains(id) && !blockingReason(id, context.blocked, contract)) {
            change.switches.insert(id, true);
        }
    }
    return change;
}

}  // namespace framewell::EnhancementPanelModules
