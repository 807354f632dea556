#include "capture/GameEventType.h"

#include "app/L10nManager.h"

namespace framewell {

QString displayName(GameEventType type, const L10nManager& l10n) { return l10n.text(displayKey(type)); }
QString displayName(GameEventType type) { return displayName(type, L10nManager::shared()); }

}  // namespace framewell
