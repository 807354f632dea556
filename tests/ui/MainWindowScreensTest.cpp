// The running application's main window as a user sees it, started through
// its assembly in private folders on a machine without capture devices (so
// the synthetic demo camera stands in): the record menu item, with a start
// delay of 3 s set, counts down and records for a few seconds, and the same
// item stops it. Pictures of the status strip and the toast band are saved
// (the folder is printed) and their texts are checked against the English
// table.
#include "../peers/ApplicationChildProcess.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"
#include "platform/QtScheduler.h"
#include "platform/UserDefaults.h"
#include "shell/AppLifecycleDelegate.h"
#include "shell/ApplicationAssembly.h"
#include "shell/EnglishTexts.h"
#include "support/ScopedEnv.h"
#include "support/ScopedMainScheduler.h"
#include "ui/main-window/MainWindow.h"
#include "ui/main-window/MainWindowContent.h"
#include "ui/main-window/MainWindowGameMode.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/MainWindowSession.h"
#include "ui/main-window/StatusStrip.h"
#include "ui/main-window/ToastBand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace framewell::test {
namespace {

constexpr int launchBoundMs = 30'000;
constexpr int stepBoundMs = 30'000;
constexpr double recordSeconds = 3.0;
const QString recordItem = QStringLiteral("menu.start_stop_recording");

// Puts `environment` in place of this process's environment for one scope:
// the variables it sets or changes, and those it leaves out unset.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const QProcessEnvironment& environment) {
        const QProcessEnvironment now = QProcessEnvironment::systemEnvironment();
        for (const QString& name : now.keys()) {
            if (!environment.contains(name)) {
                scoped_.push_back(std::make_unique<ScopedEnv>(names_.emplace_back(name.toLocal8Bit()).constData()));
            }
        }
        for (const QString& name : environment.keys()) {
            if (!now.contains(name) || now.value(name) != environment.value(name)) {
                scoped_.push_back(std::make_unique<ScopedEnv>(names_.emplace_back(name.toLocal8Bit()).constData(),
                                                              environment.value(name).toLocal8Bit()));
            }
        }
    }

private:
    std::deque<QByteArray> names_;  // ScopedEnv keeps the name's address
    std::vector<std::unique_ptr<ScopedEnv>> scoped_;
};

template <typename T>
T* child(const QWidget& parent, const char* name) {
    return parent.findChild<T*>(QString::fromLatin1(name));
}

// Saves `widget` as it is drawn now into `folder`; answers the picture.
QImage grabInto(const QWidget& widget, const QString& folder, const QString& name) {
    // Labels whose text just changed have their new size once the layouts ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QImage picture = const_cast<QWidget&>(widget).grab().toImage();
    const QString path = QDir(folder).filePath(name);
    EXPECT_TRUE(picture.save(path)) << path.toStdString();
    return picture;
}

// The application through its assembly, launched; at the end of the scope it
// quits as a user's quit does (the capture session stops), so no stream
// outlives the scheduler.
class LaunchedApplication {
public:
    explicit LaunchedApplication(platform::Scheduler& scheduler) : assembly(scheduler, {}) { assembly.launch(); }
    ~LaunchedApplication() {
        assembly.delegate().requestQuit();
        PreviewSessionStore& engine = assembly.engine();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !engine.isRunning() && !engine.isStopping(); }, stepBoundMs))
            << "the quit did not stop capture";
        assembly.terminate(0);
    }
    LaunchedApplication(const LaunchedApplication&) = delete;
    LaunchedApplication& operator=(const LaunchedApplication&) = delete;

    ApplicationAssembly assembly;
};

// What a run of the application needs around it: the folders a child
// application would get, here for this process, and the main scheduler. The
// pictures stay for the reader in a folder named after `picturesPrefix`
// (printed); the application's folders go.
struct PrivateRun {
    explicit PrivateRun(const QString& picturesPrefix)
        : pictures(QDir::temp().filePath(picturesPrefix + QStringLiteral("-XXXXXX"))) {
        pictures.setAutoRemove(false);
        std::printf("%s: %s\n", qPrintable(picturesPrefix), qPrintable(pictures.path()));
        std::fflush(stdout);
        L10nManager::shared().setPreferredLanguage(QStringLiteral("en"));
    }
    bool isValid() const { return root.isValid() && pictures.isValid(); }

    QTemporaryDir root;
    QTemporaryDir pictures;
    const IsolatedApplicationFolders folders{root.path()};
    const ScopedEnvironment environment{folders.environment()};
    const bool configured = (ApplicationAssembly::configureApplication(), true);
    platform::QtScheduler scheduler;
    const ScopedMainScheduler mainScheduler{scheduler};
};

TEST(MainWindowScreensTest, RecordingShowsItInTheStripAndThePublishedFileInTheToastBand) {
    PrivateRun run(QStringLiteral("main-window-screens"));
    ASSERT_TRUE(run.isValid());
    const QTemporaryDir& pictures = run.pictures;
    const IsolatedApplicationFolders& folders = run.folders;
    platform::QtScheduler& scheduler = run.scheduler;
    // The user's countdown before a recording starts.
    platform::UserDefaults::standard().set(CaptureDeviceController::recordingStartDelayKey, 3);

    LaunchedApplication launched(scheduler);
    ApplicationAssembly& application = launched.assembly;
    ASSERT_FALSE(application.isDuplicateInstance());
    MainWindow* window = application.mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->content(), nullptr);
    EXPECT_EQ(window->objectName(), QStringLiteral("main"));
    const MainWindowContent& content = *window->content();
    PreviewSessionStore& engine = application.engine();
    // Every toast the window shows, in order.
    QStringList toasts;
    const QObject toastListener;  // goes before the list it fills
    QObject::connect(window->model(), &MainWindowModel::changed, &toastListener, [&toasts, window] {
        const MainWindowReporter& reporter = window->model()->reporter();
        if (reporter.isToastShown() && (toasts.isEmpty() || toasts.last() != reporter.statusText())) {
            toasts << reporter.statusText();
        }
    });

    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.hasFreshVideoSignal(); }, launchBoundMs))
        << "the demo camera delivered no picture";
    ASSERT_TRUE(application.chooseMenuItem(recordItem));
    ASSERT_NE(application.session(), nullptr);
    EXPECT_EQ(application.session()->controller().recordingCountdown(), 3);  // counting down, not recording yet
    EXPECT_FALSE(engine.isRecording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine.recordingDuration() >= recordSeconds; }, stepBoundMs))
        << "the recording did not run";
    // The strip shows what the model read at its last sync.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window->model()->facts().engine.recordingDuration >= recordSeconds; }, stepBoundMs));

    const QWidget* strip = content.statusStrip();
    ASSERT_NE(strip, nullptr);
    const QLabel* indicator = child<QLabel>(*strip, "recordingIndicator");
    const QLabel* signal = child<QLabel>(*strip, "signalText");
    const QLabel* elapsed = child<QLabel>(*strip, "elapsedText");
    ASSERT_TRUE(indicator && signal && elapsed);
    const QImage stripPicture = grabInto(*strip, pictures.path(), QStringLiteral("status-strip-recording.png"));
    grabInto(*window, pictures.path(), QStringLiteral("main-window-recording.png"));
    EXPECT_EQ(signal->text(), englishText("signal.recording"));
    EXPECT_TRUE(signal->isVisible());
    EXPECT_EQ(indicator->property("statusColor").toString(), QStringLiteral("red"));
    const QColor dot = stripPicture.pixelColor(indicator->geometry().center());
    EXPECT_GE(dot.red(), 200) << dot.name().toStdString();
    EXPECT_LE(dot.green(), 100) << dot.name().toStdString();
    EXPECT_LE(dot.blue(), 100) << dot.name().toStdString();
    EXPECT_TRUE(elapsed->isVisible());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d$")).match(elapsed->text()).hasMatch())
        << elapsed->text().toStdString();

    ASSERT_TRUE(application.chooseMenuItem(recordItem));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !engine.isRecording() && !engine.isRecordingActive() && engine.lastRecordingURL().has_value(); },
        stepBoundMs))
        << "the recording was not published";
    const QString published = *engine.lastRecordingURL();
    EXPECT_TRUE(published.startsWith(folders.videos() + QLatin1Char('/'))) << published.toStdString();
    const qint64 size = QFileInfo(published).size();
    ASSERT_GT(size, 0);
    const QString told =
        L10nManager::fill(englishText("status.recording_done"),
                          {QFileInfo(published).fileName(),
                           QLocale::system().formattedDataSize(size, 1, QLocale::DataSizeSIFormat)});

    const QWidget* band = content.toastBand();
    ASSERT_NE(band, nullptr);
    const QLabel* toastText = child<QLabel>(*band, "toastText");
    const QPushButton* action = child<QPushButton>(*band, "toastAction");
    ASSERT_TRUE(toastText && action);
    ASSERT_TRUE(QTest::qWaitFor([&] { return band->isVisible() && toastText->text() == told; }, stepBoundMs))
        << toastText->text().toStdString();
    // The strip follows at the model's next sync.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->model()->facts().engine.isRecording; }, stepBoundMs));
    EXPECT_NE(signal->text(), englishText("signal.recording"));
    EXPECT_FALSE(elapsed->isVisible());
    grabInto(*band, pictures.path(), QStringLiteral("toast-band-published.png"));
    grabInto(*window, pictures.path(), QStringLiteral("main-window-published.png"));
    EXPECT_TRUE(action->isVisible());
    EXPECT_EQ(action->text(), englishText("common.open_in_finder"));
    EXPECT_EQ(action->text(), QStringLiteral("Show in Folder"));
    // One message tells the finished recording.
    EXPECT_EQ(toasts.filter(QStringLiteral("Recording saved")).size(), 1) << toasts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(toasts.count(told), 1);
    // The band lies over the preview stage, inside it.
    EXPECT_TRUE(band->parentWidget()->rect().contains(band->geometry()));

    // The window's first appearance opened the log file's session, once.
    FileLogger::shared().flush();
    QFile log(FileLogger::defaultLogFileURL());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log.fileName().toStdString();
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QStringLiteral("\n\n=== Session Start — v")), 1);
}


// Game mode in the running application: the menu item puts the window in
// fullscreen with the heads-up display over the picture (a picture is saved),
// the display hides by itself, and Escape leaves fullscreen and game mode.
TEST(MainWindowScreensTest, GameModeShowsTheHeadsUpDisplayThatHidesAndEscapeLeavesIt) {
    PrivateRun run(QStringLiteral("game-mode-screens"));
    ASSERT_TRUE(run.isValid());
    const QTemporaryDir& pictures = run.pictures;
    LaunchedApplication launched(run.scheduler);
    MainWindow* window = launched.assembly.mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->model(), nullptr);
    MainWindowGameMode* gameMode = MainWindowGameMode::of(*window);
    ASSERT_NE(gameMode, nullptr);
    const QWidget* hud = window->findChild<QWidget*>(QStringLiteral("gameHUD"));
    ASSERT_NE(hud, nullptr);
    EXPECT_FALSE(hud->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return launched.assembly.engine().hasFreshVideoSignal(); }, launchBoundMs))
        << "the demo camera delivered no picture";

    ASSERT_TRUE(launched.assembly.chooseMenuItem(QStringLiteral("menu.fullscreen")));
    ASSERT_TRUE(gameMode->isGameMode());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen(); }, stepBoundMs)) << "no fullscreen";
    EXPECT_TRUE(launched.assembly.engine().isGameMode());
    const QString hint = QStringLiteral("Ctrl+R · Ctrl+S · Ctrl+M · Esc");
    EXPECT_EQ(window->model()->reporter().statusText(),
              englishText("status.fullscreen_mode") + QStringLiteral(" — ") + hint);
    ASSERT_TRUE(hud->isVisible());
    const QLabel* keys = child<QLabel>(*hud, "hudKeys");
    const QLabel* signal = child<QLabel>(*hud, "hudSignal");
    const QLabel* indicator = child<QLabel>(*hud, "hudIndicator");
    ASSERT_TRUE(keys && signal && indicator);
    EXPECT_EQ(keys->text(), hint);
    EXPECT_EQ(signal->text(), window->model()->statusLabels().signalStatus().text);
    EXPECT_FALSE(signal->text().isEmpty());
    const QImage picture = grabInto(*window, pictures.path(), QStringLiteral("game-mode-hud.png"));
    // The status dot is drawn over the picture where the display lies.
    const QColor drawn = picture.pixelColor(indicator->mapTo(window, indicator->rect().center()));
    const QColor dot = indicator->pixmap().toImage().pixelColor(indicator->pixmap().rect().center());
    EXPECT_LE(std::abs(drawn.red() - dot.red()) + std::abs(drawn.green() - dot.green()) +
                  std::abs(drawn.blue() - dot.blue()),
              24)
        << drawn.name().toStdString() << " " << dot.name().toStdString();

    // Pin mode 0: it hides after 4 s.
    EXPECT_EQ(window->model()->presentation().gameHUDPinMode, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hud->isVisible(); }, stepBoundMs)) << "the display stayed";
    EXPECT_TRUE(gameMode->isGameMode());
    grabInto(*window, pictures.path(), QStringLiteral("game-mode-hud-hidden.png"));

    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !gameMode->isGameMode(); }, stepBoundMs)) << "Escape did nothing";
    EXPECT_FALSE(window->isFullScreen());
    EXPECT_FALSE(launched.assembly.engine().isGameMode());
    const QStringList& logs = window->model()->reporter().logs();
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_TRUE(logs.front().endsWith(QStringLiteral("] Exited fullscreen (ESC)"))) << logs.front().toStdString();
}

}  // namespace
}  // namespace framewell::test
