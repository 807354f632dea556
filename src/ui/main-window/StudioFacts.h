#pragma once

#include "studio/StudioMacMainMode.h"
#include "ui/main-window/StudioMacLinkControlTarget.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace framewell {

// What the main window reads of the director controller, copied once per sync.
struct StudioFacts {
    enum class ReplayTarget { program, mainPicture };
    struct RetainedLinkLayer {
        QUuid id;
        QString displayName;
    };

    StudioMacMainMode mainMode = StudioMacMainMode::single;
    std::optional<QUuid> singlePresentedLinkID;
    std::vector<RetainedLinkLayer> retainedLinkLayers;
    // One control target per link source, the primary phone's among them.
    std::vector<StudioMacLinkControlTarget> linkControlTargets;
    std::optional<StudioMacLinkControlTarget> selectedLinkControlTarget;
    bool showsProgramInMainWindow = false;
    ReplayTarget replayTarget = ReplayTarget::program;

    const StudioMacLinkControlTarget* linkControlTarget(const QUuid& sourceKey) const {
        for (const StudioMacLinkControlTarget& target : linkControlTargets) {
            if (target.sourceKey == sourceKey) {
                return &target;
            }
        }
        return nullptr;
    }
};

}  // namespace framewell
