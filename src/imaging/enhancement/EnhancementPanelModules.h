#pragma once

#include "imaging/enhancement/EnhancementModuleState.h"
#include "imaging/enhancement/EnhancementPanelContext.h"
#include "imaging/enhancement/EnhancementPanelContract.h"
#include "imaging/enhancement/EnhancementSwitchChange.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace framewell {

// Pure rules that turn the module switches, the master switch and the
// controller's findings into one display state per panel row, and that
// answer switch requests. Reasons and notes the contract does not list are
// ignored.
namespace EnhancementPanelModules {

using Switches = QMap<QString, bool>;

// Exactly one entry per module of the contract; unknown ids are dropped.
Switches normalizedSwitches(const Switches& switches, const EnhancementPanelContract& contract);
std::optional<QString> highestPriorityReason(const QStringList& candidates, const EnhancementPanelContract& contract);
std::optional<QString> blockingReason(const QString& moduleId, const QMap<QString, QString>& blocked,
                                      const EnhancementPanelContract& contract);
QList<EnhancementModuleState> resolveModuleStates(const Switches& switches, const EnhancementPanelContext& context,
                                                  const EnhancementPanelContract& contract);
// None for a module the contract does not know.
std::optional<EnhancementSwitchChange> requestModule(const QString& moduleId, bool on, const Switches& switches,
                                                     const EnhancementPanelContext& context,
                                                     const EnhancementPanelContract& contract);
// When the master switch goes on with nothing switched on, the preferred
// modules that are known and not blocked are switched on, in order.
EnhancementSwitchChange requestGlobal(bool on, const Switches& switches, const EnhancementPanelContext& context,
                                      const QStringList& preferredModules, const EnhancementPanelContract& contract);

}  // namespace EnhancementPanelModules

}  // namespace framewell
