#pragma once

#include "enhance/enhancement/V21VideoEnhancementController.h"
#include "ui/main-window/EnhancementHost.h"

namespace framewell {

// The main window's enhancement host in the running application: snapshots
// go to the shared enhancement controller, which may resume a remembered
// enable once the source delivers video.
class ControllerEnhancementHost final : public EnhancementHost {
public:
    void publishConnectionSnapshot(const V21ConnectionSnapshot& snapshot) override {
        V21VideoEnhancementController::shared().postConnectionSnapshot(snapshot);
    }
};

}  // namespace framewell
