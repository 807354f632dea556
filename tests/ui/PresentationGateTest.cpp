// The window's presentation gate: when a surface may come up, and the
// desktop-menu page that waits until the window can show it.
#include "MainWindowModelFixture.h"

#include "ui/main-window/PresentationGate.h"

#include <functional>
#include <vector>

namespace framewell::test {
namespace {

class PresentationGateTest : public MainWindowModelFixture {
public:  // the cases' changes reach the window through the fixture
    void SetUp() override {
        defaults.set(QStringLiteral("macOS_onboardingComplete"), true);
        model = makeModel();
    }

    // A gate whose ports record their calls; leaving game mode or the compact
    // preview changes the window's cells the way the window does.
    std::unique_ptr<PresentationGate> makeGate() {
        PresentationGate::Ports ports;
        ports.surroundings = [this] { return around; };
        ports.toggleGameMode = [this] {
            calls << QStringLiteral("toggleGameMode");
            if (gameModeEndsAtOnce) {
                cells().isGameMode = false;
                model->sync();  // the window announces it at once
            }
        };
        ports.exitCompactPreview = [this] {
            calls << QStringLiteral("exitCompact");
            cells().isCompactPreviewMode = false;
            cells().isWindowPresentationTransitioning = compactExitAnimates;
        };
        ports.activateMainWindow = [this] { calls << QStringLiteral("activate"); };
        ports.open = [this](DesktopMenuDestination destination) {
            calls << (destination == DesktopMenuDestination::settings ? QStringLiteral("open settings")
                                                                     : QStringLiteral("open account"));
        };
        return std::make_unique<PresentationGate>(*model, std::move(ports));
    }

    MainWindowPresentationState& cells() { return model->presentation(); }
    void setFullscreenTransition(bool active) {
        using Gate = MainWindowPresentationState::FullscreenTransitionGate;
        cells().fullscreenTransitionGate.activeTransition =
            active ? std::optional<Gate::Transition>(Gate::Transition{1, this, Gate::Direction::exiting}) : std::nullopt;
    }

    std::unique_ptr<MainWindowModel> model;
    PresentationGate::Surroundings around{.holdsCaptureLease = true, .isMainWindow = true};
    QStringList calls;
    bool gameModeEndsAtOnce = true;
    bool compactExitAnimates = false;
};

const QStringList openedSettings{QStringLiteral("activate"), QStringLiteral("open settings")};
const QStringList openedAccount{QStringLiteral("activate"), QStringLiteral("open account")};

TEST_F(PresentationGateTest, EachSheetAlertBusyStateOrWindowModeClosesTheGate) {
    struct Case {
        const char* name;
        std::function<void(PresentationGateTest&)> change;
        bool surfacePresented;
    };
    const std::vector<Case> cases = {
        {"permission centre", [](auto& t) { t.cells().showPermissionCenter = true; }, true},
        {"force-topmost question", [](auto& t) { t.cells().showForceTopmostConfirm = true; }, true},
        {"workspace switch question", [](auto& t) { t.model->viewState().showWorkspaceModeSwitchConfirm = true; },
         true},
        {"device switch question", [](auto& t) { t.around.showDeviceSwitchAlert = true; }, true},
        {"quitting", [](auto& t) { t.around.quitting = true; }, false},
        {"modal window", [](auto& t) { t.around.hasModalWindow = true; }, false},
        {"recording transition", [](auto& t) { t.around.recordingTransitionBusy = true; }, false},
        {"studio transition", [](auto& t) { t.around.studioTransitionBusy = true; }, false},
        {"fullscreen", [](auto& t) { t.cells().isFullScreen = true; }, false},
        {"compact preview", [](auto& t) { t.cells().isCompactPreviewMode = true; }, false},
        {"presentation transition", [](auto& t) { t.cells().isWindowPresentationTransitioning = true; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        around = {.holdsCaptureLease = true, .isMainWindow = true};
        const auto gate = makeGate();
        EXPECT_TRUE(gate->canPresentStartupSurface());
        EXPECT_FALSE(gate->isSurfacePresented());
        c.change(*this);
        EXPECT_FALSE(gate->canPresentStartupSurface());
        EXPECT_EQ(gate->isSurfacePresented(), c.surfacePresented);
    }
}

TEST_F(PresentationGateTest, AnOpenGateOpensThePageAtOnceAndClearsIt) {
    const auto gate = makeGate();
    gate->requestDesktopMenuDestination(DesktopMenuDestination::settings);
    EXPECT_EQ(calls, openedSettings);
    EXPECT_FALSE(gate->pendingDesktopMenuDestination());

    calls.clear();
    gate->requestDesktopMenuDestination(DesktopMenuDestination::account);
    EXPECT_EQ(calls, openedAccount);
    EXPECT_FALSE(gate->pendingDesktopMenuDestination());
    // Nothing pending: a later change opens nothing.
    calls.clear();
    cells().isGameMode = true;
    model->sync();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(PresentationGateTest, WhatKeepsAPagePending) {
    struct Case {
        const char* name;
        DesktopMenuDestination destination;
        std::function<void(PresentationGateTest&)> change;
        QStringList calls;
    };
    const auto settings = DesktopMenuDestination::settings;
    const std::vector<Case> cases = {
        {"no capture lease", settings, [](auto& t) { t.around.holdsCaptureLease = false; }, {}},
        {"quitting", settings, [](auto& t) { t.around.quitting = true; }, {}},
        {"presentation transition", settings, [](auto& t) { t.cells().isWindowPresentationTransitioning = true; }, {}},
        {"fullscreen transition", settings, [](auto& t) { t.setFullscreenTransition(true); }, {}},
        {"game mode that ends only once fullscreen is left", settings,
         [](auto& t) {
             t.cells().isGameMode = true;
             t.gameModeEndsAtOnce = false;
         },
         {"toggleGameMode"}},
        {"compact preview whose exit animates", settings,
         [](auto& t) {
             t.cells().isCompactPreviewMode = true;
             t.compactExitAnimates = true;
         },
         {"exitCompact"}},
        {"another window is the main one", settings, [](auto& t) { t.around.isMainWindow = false; }, {}},
        {"modal window", settings, [](auto& t) { t.around.hasModalWindow = true; }, {}},
        {"attached sheet", settings, [](auto& t) { t.around.hasAttachedSheet = true; }, {}},
        {"account while a recording starts", DesktopMenuDestination::account,
         [](auto& t) { t.around.recordingTransitionBusy = true; }, {}},
        {"account over the permission centre", DesktopMenuDestination::account,
         [](auto& t) { t.cells().showPermissionCenter = true; }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        around = {.holdsCaptureLease = true, .isMainWindow = true};
        calls.clear();
        gameModeEndsAtOnce = true;
        compactExitAnimates = false;
        c.change(*this);
        const auto gate = makeGate();
        gate->requestDesktopMenuDestination(c.destination);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(gate->pendingDesktopMenuDestination(), std::optional(c.destination));
    }
}

TEST_F(PresentationGateTest, GameModeAndTheCompactPreviewAreLeftFirstAndSettingsIgnoresTheGate) {
    cells().isGameMode = true;
    cells().isCompactPreviewMode = true;
    around.recordingTransitionBusy = true;  // shuts the gate, which settings does not need
    const auto gate = makeGate();
    gate->requestDesktopMenuDestination(DesktopMenuDestination::settings);
    // Leaving game mode announces itself; the page still opens once.
    EXPECT_EQ(calls, (QStringList{"toggleGameMode", "exitCompact", "activate", "open settings"}));
    EXPECT_FALSE(gate->pendingDesktopMenuDestination());
}

TEST_F(PresentationGateTest, EachWatchedValueRetriesAPendingPageOnItsChange) {
    struct Case {
        const char* name;
        DesktopMenuDestination destination;
        std::function<void(PresentationGateTest&)> block;
        std::function<void(PresentationGateTest&)> unblock;
        QStringList calls;
    };
    const std::vector<Case> cases = {
        {"game mode", DesktopMenuDestination::settings,
         [](auto& t) {
             t.cells().isGameMode = true;
             t.gameModeEndsAtOnce = false;
         },
         [](auto& t) { t.cells().isGameMode = false; }, {"toggleGameMode", "activate", "open settings"}},
        {"presentation transition", DesktopMenuDestination::settings,
         [](auto& t) { t.cells().isWindowPresentationTransitioning = true; },
         [](auto& t) { t.cells().isWindowPresentationTransitioning = false; }, openedSettings},
        {"fullscreen transition", DesktopMenuDestination::settings, [](auto& t) { t.setFullscreenTransition(true); },
         [](auto& t) { t.setFullscreenTransition(false); }, openedSettings},
        {"a surface goes down", DesktopMenuDestination::account,
         [](auto& t) { t.cells().showPermissionCenter = true; },
         [](auto& t) { t.cells().showPermissionCenter = false; }, openedAccount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        calls.clear();
        gameModeEndsAtOnce = true;
        c.block(*this);
        const auto gate = makeGate();
        gate->requestDesktopMenuDestination(c.destination);
        ASSERT_TRUE(gate->pendingDesktopMenuDestination());

        c.unblock(*this);
        model->requestSync();
        scheduler.runPending();
        EXPECT_EQ(calls, c.calls);
        EXPECT_FALSE(gate->pendingDesktopMenuDestination());
        // Opened once: further announcements find nothing pending.
        model->sync();
        EXPECT_EQ(calls, c.calls);
    }
}

TEST_F(PresentationGateTest, TheValuesAtTheStartAreNoChange) {
    // A question is up when the window starts (settings opens over it) and a
    // sheet is attached, which keeps the page pending and is no watched value.
    around.showDeviceSwitchAlert = true;
    around.hasAttachedSheet = true;
    const auto gate = makeGate();
    gate->requestDesktopMenuDestination(DesktopMenuDestination::settings);
    around.hasAttachedSheet = false;
    model->sync();
    model->sync();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(gate->pendingDesktopMenuDestination());

    // The question goes: a change, and the page opens.
    around.showDeviceSwitchAlert = false;
    model->sync();
    EXPECT_EQ(calls, openedSettings);
}

}  // namespace
}  // namespace framewell::test
