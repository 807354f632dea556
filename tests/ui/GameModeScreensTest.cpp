// Game mode against a real window manager: openbox on the private X server
// the test binary runs on. Entering game mode must reach the window manager
// as the window's fullscreen state (read back with xprop), and a fullscreen
// change the window manager makes by itself (wmctrl, as a desktop shortcut
// would) must be taken as one the window did not begin: registered in the
// gate as the window system's own and ending game mode.
#include "app/L10nManager.h"
#include "platform/QtScheduler.h"
#include "support/FakeFileReveal.h"
#include "support/FakeMainWindowPorts.h"
#include "support/ScopedMainScheduler.h"
#include "support/ToolRunner.h"
#include "ui/main-window/MainWindowContent.h"
#include "ui/main-window/MainWindowGameMode.h"
#include "ui/main-window/MainWindowModel.h"

#include <QMainWindow>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace framewell::test {
namespace {

constexpr int boundMs = 20'000;

// The window manager for the length of a test, stopped by its pid.
class RunningWindowManager {
public:
    // `ready` is a file the window manager makes once it manages windows.
    RunningWindowManager(const QString& program, const QString& ready) {
        process_.setProgram(program);
        process_.setArguments({QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                               QStringLiteral("touch ") + ready});
        // Nobody reads its messages: a full pipe would stop it.
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.setStandardErrorFile(QProcess::nullDevice());
        process_.start();
    }
    ~RunningWindowManager() {
        process_.terminate();
        if (!process_.waitForFinished(5'000)) {
            process_.kill();
            process_.waitForFinished(5'000);
        }
    }
    RunningWindowManager(const RunningWindowManager&) = delete;
    RunningWindowManager& operator=(const RunningWindowManager&) = delete;

    bool started() { return process_.waitForStarted(10'000); }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
};

bool logged(const MainWindowModel& model, const QString& line) {
    for (const QString& entry : model.reporter().logs()) {
        if (entry.endsWith(QStringLiteral("] ") + line)) {
            return true;
        }
    }
    return false;
}

TEST(GameModeScreensTest, TheWindowManagerSeesGameModeAndItsOwnFullscreenChangeIsThePlatforms) {
    const std::optional<QString> openbox = findTool(QStringLiteral("openbox"));
    const std::optional<QString> xprop = findTool(QStringLiteral("xprop"));
    const std::optional<QString> wmctrl = findTool(QStringLiteral("wmctrl"));
    RAVIK_REQUIRE_PEER_TOOLS(openbox && xprop && wmctrl, "openbox, xprop or wmctrl");
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "no X server";

    const QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString ready = scratch.filePath(QStringLiteral("openbox-ready"));
    RunningWindowManager windowManager(*openbox, ready);
    ASSERT_TRUE(windowManager.started());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(ready); }, boundMs)) << "openbox did not start";
    const ToolRun probe = runTool(*wmctrl, {QStringLiteral("-m")});
    ASSERT_TRUE(probe.finished && probe.exitCode == 0) << probe.err.toStdString();

    platform::QtScheduler scheduler;
    const ScopedMainScheduler mainScheduler(scheduler);
    platform::UserDefaults defaults;
    FakeMainWindowLogSink sink;
    FakeFileReveal reveal;
    L10nManager& l10n = L10nManager::shared();
    l10n.setPreferredLanguage(QStringLiteral("en"));
    MainWindowModel::Services services;
    services.scheduler = &scheduler;
    services.defaults = &defaults;
    services.l10n = &l10n;
    services.logSink = &sink;
    services.fileReveal = &reveal;
    services.readFacts = [] { return MainWindowFacts(); };

    auto window = std::make_unique<QMainWindow>();
    window->setObjectName(QStringLiteral("main"));
    const QString title = QStringLiteral("Ravik game mode peer %1").arg(QCoreApplication::applicationPid());
    window->setWindowTitle(title);
    auto* content = new MainWindowContent(std::make_unique<MainWindowModel>(std::move(services)), new QWidget, l10n);
    window->setCentralWidget(content);
    auto* gameMode = new MainWindowGameMode(
        *window, *content,
        MainWindowGameMode::Services{
            .scheduler = &scheduler,
            .l10n = &l10n,
            .engine = nullptr,
            .studio = nullptr,
            .isMainCaptureWindowIdentifier = [](const QString& id) { return id == QStringLiteral("main"); },
            .isMonitorMenuTracking = {},
        });
    window->resize(800, 500);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QString id = QStringLiteral("0x%1").arg(window->winId(), 0, 16);
    const auto windowManagerState = [&] {
        return QString::fromUtf8(runTool(*xprop, {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE")}).out);
    };
    EXPECT_FALSE(windowManagerState().contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));

    gameMode->toggleGameMode();
    ASSERT_TRUE(gameMode->isGameMode());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return windowManagerState().contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")); }, boundMs))
        << windowManagerState().toStdString();
    // The toolkit reports a state only when it differs from the last one the
    // window manager announced: it must have taken this one in before the
    // window manager changes it again.
    QGuiApplication::sync();
    QCoreApplication::processEvents();
    MainWindowModel& model = content->model();
    EXPECT_TRUE(model.presentation().isFullScreen);
    EXPECT_EQ(model.presentation().fullscreenTransitionGate.nextToken, 1U);

    const ToolRun toggle = runTool(*wmctrl, {QStringLiteral("-r"), title, QStringLiteral("-b"),
                                             QStringLiteral("toggle,fullscreen")});
    ASSERT_TRUE(toggle.finished && toggle.exitCode == 0) << toggle.err.toStdString();

    // The window manager's change: game mode ends as with Escape, and the
    // gate registered it under the window system's own reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gameMode->isGameMode(); }, boundMs)) << "game mode stayed on";
    EXPECT_TRUE(logged(model, QStringLiteral("Exited fullscreen (ESC)")));
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_EQ(model.presentation().fullscreenTransitionGate.nextToken, 2U);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return logged(model, QStringLiteral(
                                     "[Fullscreen] transition timeout reconciled reason=appkit-will-exit fullscreen=false"));
        },
        boundMs));
    EXPECT_FALSE(windowManagerState().contains(QStringLiteral("_NET_WM_STATE_FULLSCREEN")));
    EXPECT_TRUE(windowManager.running());
    window.reset();
}

}  // namespace
}  // namespace framewell::test
