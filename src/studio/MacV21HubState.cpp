#include "studio/MacV21HubState.h"

#include "platform/AppFolders.h"

namespace framewell {

bool isV21HighlightShadowEnabled(const QString& bundleIdentifier, const std::optional<QString>& environmentValue,
                                 bool videoEnhancementEnabled) {
    if (bundleIdentifier.endsWith(QLatin1String(".v21lab")) || environmentValue == QStringLiteral("1")) {
        return true;
    }
    return videoEnhancementEnabled;
}

MacV21HubState::MacV21HubState(bool highlightShadowEnabled, QObject* parent)
    : QObject(parent),
      selectedTab_(highlightShadowEnabled ? MacV21SidebarTab::pictureV21 : MacV21SidebarTab::captureSystem) {}

MacV21HubState& MacV21HubState::shared() {
    static MacV21HubState* const state = [] {
        const std::optional<QString> environment =
            qEnvironmentVariableIsSet("RAVIK_V21_HIGHLIGHT_SHADOW")
                ? std::optional<QString>(qEnvironmentVariable("RAVIK_V21_HIGHLIGHT_SHADOW"))
                : std::nullopt;
        return new MacV21HubState(
            isV21HighlightShadowEnabled(platform::bundleIdentifier(), environment, isV21VideoEnhancementEnabled()));
    }();  // never released
    return *state;
}

void MacV21HubState::setSelectedTab(MacV21SidebarTab tab) {
    if (selectedTab_ == tab) {
        return;
    }
    selectedTab_ = tab;
    emit changed();
}

void MacV21HubState::setActiveScenario(std::optional<V21VideoEnhancementController::QuickScenario> scenario) {
    if (activeScenario_ == scenario) {
        return;
    }
    activeScenario_ = scenario;
    emit changed();
}

}  // namespace framewell
