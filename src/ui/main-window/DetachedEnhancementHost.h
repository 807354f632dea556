#pragma once

#include "ui/main-window/EnhancementHost.h"

namespace framewell {

// The enhancement host while the application has no enhancement controller:
// snapshots go nowhere. The controller's own adapter takes its place.
class DetachedEnhancementHost final : public EnhancementHost {
public:
    void publishConnectionSnapshot(const V21ConnectionSnapshot&) override {}
};

}  // namespace framewell
