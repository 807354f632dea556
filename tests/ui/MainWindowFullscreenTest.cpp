// The main window's fullscreen gate, its reaction to fullscreen changes the
// window system reports, game mode with its heads-up display and the hidden
// pointer, on virtual time and a scripted window.
#include "MainWindowModelFixture.h"

#include "ui/main-window/FullscreenWindowPort.h"
#include "ui/main-window/MainWindowFullscreen.h"

#include <chrono>
#include <memory>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;
using Direction = MainWindowFullscreen::Direction;

// A window whose window manager grants a fullscreen request at once, or
// (`grantsRequests` false) never; a change made by the window manager or
// the user is `platformChange`.
class ScriptedFullscreenWindow final : public FullscreenWindowPort {
public:
    QString id = QStringLiteral("main");
    bool fullScreen = false;
    bool grantsRequests = true;
    int requests = 0;
    std::optional<bool> staysOnTop;
    MainWindowFullscreen* reportTo = nullptr;

    QString identifier() const override { return id; }
    bool isFullScreen() const override { return fullScreen; }
    void toggleFullScreen() override {
        ++requests;
        if (grantsRequests) {
            platformChange(!fullScreen);
        }
    }
    void setStaysOnTop(bool onTop) override { staysOnTop = onTop; }

    void platformChange(bool now) {
        fullScreen = now;
        reportTo->windowFullScreenChanged(*this, now);
    }
};

class MainWindowFullscreenTest : public MainWindowModelFixture {
protected:
    void SetUp() override { make(); }

    void make() {
        fullscreen.reset();
        window.id = QStringLiteral("main");
        window.fullScreen = false;
        window.grantsRequests = true;
        window.requests = 0;
        window.staysOnTop.reset();
        engineGameMode = false;
        engine.clear();
        stages.clear();
        model = makeModel();
        MainWindowFullscreen::Services services;
        services.scheduler = &scheduler;
        services.model = model.get();
        services.l10n = &l10n.manager();
        services.mainWindow = [this]() -> FullscreenWindowPort* { return hasWindow ? &window : nullptr; };
        services.isMainCaptureWindowIdentifier = [](const QString& id) {
            return id == QStringLiteral("main") || id == QStringLiteral("main-recovered");
        };
        services.setEngineGameMode = [this](bool on) {
            engineGameMode = on;
            engine << (on ? QStringLiteral("game on") : QStringLiteral("game off"));
        };
        services.startSystemMonitor = [this] { engine << QStringLiteral("monitor start"); };
        services.stopSystemMonitor = [this] { engine << QStringLiteral("monitor stop"); };
        services.recordStage = [this](const QString& stage) { stages << stage; };
        services.isRecording = [this] { return recording; };
        services.isDirectorWorkspace = [this] { return director; };
        services.isMonitorMenuTracking = [this] { return menuTracking; };
        fullscreen = std::make_unique<MainWindowFullscreen>(std::move(services));
        window.reportTo = fullscreen.get();
    }

    // The status log oldest first, without the time stamps.
    QStringList logLines() const {
        QStringList lines;
        for (const QString& line : model->reporter().logs()) {
            lines.prepend(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
        }
        return lines;
    }
    const MainWindowPresentationState& cells() const { return model->presentation(); }
    const auto& gate() const { return model->presentation().fullscreenTransitionGate; }

    ScriptedFullscreenWindow window;
    bool hasWindow = true;
    bool recording = false;
    bool director = false;
    bool menuTracking = false;
    bool engineGameMode = false;
    QStringList engine;
    QStringList stages;
    std::unique_ptr<MainWindowModel> model;
    std::unique_ptr<MainWindowFullscreen> fullscreen;
};

TEST_F(MainWindowFullscreenTest, AChangeTheWindowSystemMadeIsRegisteredAndCompletedAtOnce) {
    struct Case {
        const char* name;
        QString id;
        bool from;
        QStringList stages;
        QString reconciled;
    };
    const Case cases[] = {
        {"enter", QStringLiteral("main"), false,
         {QStringLiteral("fullscreen_will_enter"), QStringLiteral("fullscreen_did_enter")},
         QStringLiteral("[Fullscreen] transition timeout reconciled reason=appkit-will-enter fullscreen=true")},
        {"exit", QStringLiteral("main-recovered"), true,
         {QStringLiteral("fullscreen_will_exit"), QStringLiteral("fullscreen_did_exit")},
         QStringLiteral("[Fullscreen] transition timeout reconciled reason=appkit-will-exit fullscreen=false")},
        {"another window", QStringLiteral("settings"), false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        stages.clear();
        window.id = c.id;
        window.fullScreen = c.from;
        model->presentation().isFullScreen = c.from;

        window.platformChange(!c.from);

        EXPECT_EQ(stages, c.stages);
        EXPECT_FALSE(gate().activeTransition.has_value());
        const bool followed = !c.stages.isEmpty();
        EXPECT_EQ(gate().nextToken, followed ? 1U : 0U);
        EXPECT_EQ(cells().isFullScreen, followed ? !c.from : c.from);
        scheduler.advance(MainWindowFullscreen::transitionTimeout);
        EXPECT_EQ(logLines(), c.reconciled.isEmpty() ? QStringList{} : QStringList{c.reconciled});
    }
}

TEST_F(MainWindowFullscreenTest, ACompletionTheGateDoesNotExpectIsLoggedAndChangesNothing) {
    struct Case {
        const char* name;
        bool windowFullScreen;  // game mode is on; the window asks to leave, or to enter
        bool reported;          // what the window system then reports instead
        QString logged;
    };
    const Case cases[] = {
        {"did-exit during an enter", false, false,
         QStringLiteral("[Fullscreen] ignored stale did-exit notification")},
        {"did-enter during an exit", true, true, QStringLiteral("[Fullscreen] ignored stale did-enter notification")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        window.grantsRequests = false;
        window.fullScreen = c.windowFullScreen;
        if (c.windowFullScreen) {
            model->presentation().isGameMode = true;
        }
        fullscreen->toggleGameMode();
        ASSERT_TRUE(gate().activeTransition.has_value());
        const auto registered = *gate().activeTransition;
        EXPECT_EQ(registered.direction, c.windowFullScreen ? Direction::exiting : Direction::entering);
        stages.clear();

        window.platformChange(c.reported);

        EXPECT_TRUE(logLines().contains(c.logged)) << logLines().join(u'\n').toStdString();
        EXPECT_EQ(gate().activeTransition, registered);
        EXPECT_TRUE(stages.isEmpty());
        EXPECT_TRUE(fullscreen->isGameMode());
    }
}

TEST_F(MainWindowFullscreenTest, TwoTogglesInOneTransitionGiveOne) {
    window.fullScreen = true;
    window.grantsRequests = false;
    model->presentation().isGameMode = true;

    fullscreen->toggleGameMode();
    fullscreen->toggleGameMode();

    EXPECT_EQ(window.requests, 1);
    EXPECT_TRUE(fullscreen->isGameMode());
    EXPECT_EQ(gate().nextToken, 1U);
    EXPECT_EQ(logLines(),
              QStringList{QStringLiteral("[Fullscreen] ignored repeated toggle during transition reason=game-mode-toggle")});
    // The gate itself answers nothing while one is in flight.
    EXPECT_FALSE(fullscreen->toggleWindowFullscreen(window, Direction::entering, QStringLiteral("toolbar")));
    EXPECT_EQ(logLines().back(),
              QStringLiteral("[Fullscreen] ignored repeated toggle during transition reason=toolbar"));
}

TEST_F(MainWindowFullscreenTest, TheTimeoutEndsGameModeWhenTheWindowNeverWentFullscreen) {
    window.grantsRequests = false;
    model->presentation().gameHUDPinMode = 3;  // the display hides at once, so the pointer may
    fullscreen->toggleGameMode();
    EXPECT_TRUE(engineGameMode);
    EXPECT_EQ(window.requests, 0);
    scheduler.advance(MainWindowFullscreen::deferredEntryDelay);
    EXPECT_EQ(window.requests, 1);  // asked once, after the delay
    fullscreen->pointerMoved();
    scheduler.advance(MainWindowFullscreen::cursorHideDelay);
    ASSERT_TRUE(fullscreen->cursor().isHidden());
    EXPECT_TRUE(fullscreen->isGameMode());

    scheduler.advance(MainWindowFullscreen::transitionTimeout);

    EXPECT_FALSE(fullscreen->isGameMode());
    EXPECT_FALSE(engineGameMode);
    EXPECT_FALSE(fullscreen->cursor().isHidden());
    EXPECT_EQ(engine, (QStringList{QStringLiteral("game on"), QStringLiteral("monitor stop"), QStringLiteral("game off"),
                                   QStringLiteral("monitor start")}));
    EXPECT_FALSE(gate().activeTransition.has_value());
    EXPECT_EQ(logLines().back(),
              QStringLiteral("[Fullscreen] transition timeout reconciled reason=game-mode-toggle fullscreen=false"));
}

TEST_F(MainWindowFullscreenTest, WithoutAWindowGameModeOnlyToastsNoWindow) {
    hasWindow = false;
    fullscreen->toggleGameMode();
    EXPECT_FALSE(fullscreen->isGameMode());
    EXPECT_EQ(model->reporter().statusText(), QStringLiteral("status.no_window"));
    EXPECT_TRUE(model->reporter().isToastShown());
    EXPECT_TRUE(engine.isEmpty());
    EXPECT_FALSE(gate().activeTransition.has_value());
}

TEST_F(MainWindowFullscreenTest, GameModeGoesFullscreenAndEscapeLeavesIt) {
    struct Case {
        const char* name;
        bool recording;
        bool director;
        QString toast;
        QString entered;
    };
    const Case cases[] = {
        {"single", false, false, QStringLiteral("status.fullscreen_mode — Ctrl+R · Ctrl+S · Ctrl+M · Esc"),
         QStringLiteral("Entered fullscreen")},
        {"recording director", true, true,
         QStringLiteral("status.fullscreen_mode status.recording_continues — Ctrl+R · Ctrl+M · Esc"),
         QStringLiteral("Entered fullscreen status.recording_continues")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make();
        stages.clear();
        engine.clear();
        recording = c.recording;
        director = c.director;
        model->presentation().isAlwaysOnTop = c.director;

        fullscreen->toggleGameMode();
        EXPECT_EQ(model->reporter().statusText(), c.toast);
        EXPECT_FALSE(window.fullScreen);
        scheduler.advance(MainWindowFullscreen::deferredEntryDelay);
        // The window's own change completes the transition it registered.
        EXPECT_TRUE(window.fullScreen);
        EXPECT_TRUE(cells().isFullScreen);
        EXPECT_FALSE(gate().activeTransition.has_value());
        EXPECT_EQ(stages, QStringList{QStringLiteral("fullscreen_did_enter")});

        window.platformChange(false);  // Escape

        EXPECT_FALSE(fullscreen->isGameMode());
        EXPECT_FALSE(cells().isFullScreen);
        EXPECT_EQ(window.staysOnTop, c.director);
        EXPECT_EQ(stages, (QStringList{QStringLiteral("fullscreen_did_enter"), QStringLiteral("fullscreen_will_exit"),
                                       QStringLiteral("fullscreen_did_exit")}));
        EXPECT_EQ(engine, (QStringList{QStringLiteral("game on"), QStringLiteral("monitor stop"),
                                       QStringLiteral("game off"), QStringLiteral("monitor start")}));
        EXPECT_EQ(logLines(), (QStringList{c.entered, QStringLiteral("Exited fullscreen (ESC)")}));
    }
}

TEST_F(MainWindowFullscreenTest, LeavingGameModeOutsideFullscreenEndsItAtOnce) {
    model->presentation().isGameMode = true;
    fullscreen->toggleGameMode();
    EXPECT_FALSE(fullscreen->isGameMode());
    EXPECT_EQ(window.requests, 0);
    EXPECT_FALSE(gate().activeTransition.has_value());
    EXPECT_EQ(engine, (QStringList{QStringLiteral("game off"), QStringLiteral("monitor start")}));
    EXPECT_EQ(logLines(), QStringList{QStringLiteral("Exited fullscreen")});
}

TEST_F(MainWindowFullscreenTest, ThePinModeSetsWhenTheDisplayHides) {
    struct Case {
        int pinMode;
        std::optional<platform::Duration> hidesAfter;  // none: never
    };
    const Case cases[] = {{0, 4s}, {1, 2s}, {2, std::nullopt}, {3, 0s}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pinMode);
        make();
        model->presentation().gameHUDPinMode = c.pinMode;
        fullscreen->toggleGameMode();
        if (c.hidesAfter == 0s) {
            EXPECT_FALSE(fullscreen->isGameHUDShown());
            continue;
        }
        const platform::Duration before = c.hidesAfter ? *c.hidesAfter - 1ms : std::chrono::hours{1};
        scheduler.advance(before);
        EXPECT_TRUE(fullscreen->isGameHUDShown());
        scheduler.advance(1ms);
        EXPECT_EQ(fullscreen->isGameHUDShown(), !c.hidesAfter.has_value());
    }
}

TEST_F(MainWindowFullscreenTest, AnOpenMonitorMenuKeepsTheDisplayUp) {
    fullscreen->toggleGameMode();
    scheduler.advance(1s);
    menuTracking = true;
    fullscreen->holdHUD();
    scheduler.advance(10s);
    EXPECT_TRUE(fullscreen->isGameHUDShown());
    // A hide scheduled while the menu is open does not come either.
    fullscreen->scheduleGameHUDAutoHide();
    scheduler.advance(10s);
    EXPECT_TRUE(fullscreen->isGameHUDShown());
    menuTracking = false;
    fullscreen->scheduleGameHUDAutoHide();
    scheduler.advance(4s - 1ms);
    EXPECT_TRUE(fullscreen->isGameHUDShown());
    scheduler.advance(1ms);
    EXPECT_FALSE(fullscreen->isGameHUDShown());
}

TEST_F(MainWindowFullscreenTest, ThePointerHidesOnceAndComesBackWhenGameModeEndsOrTheWindowCloses) {
    enum class End { toggle, close };
    for (const End end : {End::toggle, End::close}) {
        SCOPED_TRACE(end == End::toggle ? "toggle" : "close");
        make();
        fullscreen->toggleGameMode();
        scheduler.advance(4s);  // the display hid
        ASSERT_FALSE(fullscreen->isGameHUDShown());
        fullscreen->pointerMoved();
        fullscreen->pointerMoved();
        scheduler.advance(MainWindowFullscreen::cursorHideDelay);
        EXPECT_EQ(fullscreen->cursor().depth(), 1);
        fullscreen->pointerMoved();
        EXPECT_FALSE(fullscreen->cursor().isHidden());
        scheduler.advance(MainWindowFullscreen::cursorHideDelay);
        ASSERT_TRUE(fullscreen->cursor().isHidden());

        if (end == End::toggle) {
            fullscreen->endGameMode();
            EXPECT_FALSE(fullscreen->isGameMode());
        } else {
            fullscreen->releaseForClose();
            EXPECT_EQ(fullscreen->cursor().depth(), 0);
            // A hide pending at the close does not come.
            fullscreen->pointerMoved();
            fullscreen->releaseForClose();
            scheduler.advance(MainWindowFullscreen::cursorHideDelay);
        }
        EXPECT_EQ(fullscreen->cursor().depth(), 0);
    }
}

TEST_F(MainWindowFullscreenTest, ClosingCancelsThePendingDisplayHide) {
    fullscreen->toggleGameMode();
    fullscreen->releaseForClose();
    scheduler.advance(1min);
    EXPECT_TRUE(fullscreen->isGameHUDShown());
}

}  // namespace
}  // namespace framewell::test
