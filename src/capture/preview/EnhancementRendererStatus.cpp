#include "capture/preview/EnhancementRendererStatus.h"

namespace framewell {

QString EnhancementRendererStatus::description() const {
    switch (kind) {
    case Kind::bypass:
        return QStringLiteral("bypass(%1)").arg(bypassReason ? rawValue(*bypassReason) : QString());
    case Kind::off:
        return QStringLiteral("off");
    case Kind::starting:
        return QStringLiteral("starting");
    case Kind::active:
        return QStringLiteral("active");
    case Kind::comparing:
        return QStringLiteral("comparing");
    }
    return {};
}

}  // namespace framewell
