#pragma once

#include "enhance/enhancement/V21VideoEnhancementController.h"
#include "studio/MacV21SidebarTab.h"

#include <QObject>
#include <QString>

#include <optional>

namespace framewell {

// Notifications of the single-source enhancement workspace, posted by its
// menu commands and views and observed by the main window.
namespace MacV21Notifications {
inline const QString openV21PictureTab = QStringLiteral("RavikFramewell.OpenV21PictureTab");
inline const QString openV21HighlightTab = QStringLiteral("RavikFramewell.OpenV21HighlightTab");
inline const QString openHighlightInbox = QStringLiteral("RavikFramewell.OpenHighlightInbox");
}  // namespace MacV21Notifications

// Whether the V2.1 highlight features are on: in the lab build (bundle
// identifier ending in ".v21lab"), when RAVIK_V21_HIGHLIGHT_SHADOW is "1",
// else as the video enhancement feature switch says.
bool isV21HighlightShadowEnabled(const QString& bundleIdentifier, const std::optional<QString>& environmentValue,
                                 bool videoEnhancementEnabled);

// The small shared state of the single-source enhancement workspace: the
// selected sidebar tab and the active quick scenario. Main thread.
class MacV21HubState : public QObject {
    Q_OBJECT
public:
    // Starts on the picture tab when the highlight features are on, else on
    // the capture system tab.
    explicit MacV21HubState(bool highlightShadowEnabled, QObject* parent = nullptr);
    static MacV21HubState& shared();

    MacV21SidebarTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(MacV21SidebarTab tab);
    std::optional<V21VideoEnhancementController::QuickScenario> activeScenario() const { return activeScenario_; }
    void setActiveScenario(std::optional<V21VideoEnhancementController::QuickScenario> scenario);

signals:
    void changed();

private:
    MacV21SidebarTab selectedTab_;
    std::optional<V21VideoEnhancementController::QuickScenario> activeScenario_;
};

}  // namespace framewell
