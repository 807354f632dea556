// The application as ApplicationAssembly wires it, run as a child process by
// the peer tests, with a script of what a user would do after launch. The
// parent isolates the folders through the environment and reads the lines
// printed on standard output ("key=value"):
//   duplicate=0|1                                 (after launch)
//   staging=<dir>                                 (the copy that stays)
//   recordings=<dir>
//   toast=<text>                                  (each toast the main window shows)
//   enhanced=<w>x<h>                              (the enhancement runs: the
//                                                  output size the engine
//                                                  was told)
//   recording=<w>x<h>@<fps>                       (the recording runs)
//   recordedMs=<n>                                (the stop command was chosen)
//   published=<path>                              (the stop finished)
//   error=<text>
//   notice=<text>                                 (leftover recovery notice)
//   closing=1                                     (the main window was asked to close)
//   alert_title=<text>, alert_message=<text>      (the alert that came up)
//   alert_button=<enabled 0|1>:<text>             (each of its buttons, in order)
//   alert_screenshot=<path>                       (the alert as it was shown)
//   user_data_guard=0|1                           (the quit guard has a user-data step)
//   clipboard=<base64>                            (what xclip read from the
//                                                  clipboard selection)
//   main_content=<what>, recovered_content=<what> (a window's content: its
//                                                  class, then motion=0|1 and
//                                                  preview=0|1 for the views
//                                                  found inside it)
//   recovered_toast=<text>                        (each toast the recovery
//                                                  window shows)
// Scripts (one of):
//   --record                 start recording once the picture arrives; runs
//                            until killed
//   --record-for-ms=<n>      the same, stop after n ms, quit after publication
//   --read-clipboard-with=<xclip>
//                            with --record-for-ms: after publication, wait
//                            for the diagnostics-copied toast, read the
//                            clipboard with xclip while the application
//                            still owns it, then quit
//   --watch-recovery-ms=<n>  wait up to n ms for the recovery notice, then quit
//   --close-while-recording-ms=<n>
//                            record, close the main window after n ms, and
//                            answer the alert with its first button; the
//                            application then ends by itself
//   --screenshot-dir=<dir>   where the alert's screenshot goes
//   --output-look=<file>     with a recording script: the look of this .cube
//                            file at full strength is the committed output
//                            look from launch on, as the look controller
//                            would hand it to the writers
//   --enhancement=<scenario> with a recording script: once the picture
//                            arrives, switch the enhancement on with that
//                            quick scenario (handheldSplit, smooth60,
//                            minimapGuard, darkHdrClean) and record only
//                            once the renderer reports the chain active
//   --report-window-content  report the main window's content, let the main
//                            window go as a lost window would, reopen (which
//                            makes the recovery window), report its content,
//                            toast from the capture side and report a failed
//                            recording while it stands and after it is gone,
//                            and quit
// A copy that finds another running just hands over and ends.
#include "ChildOutput.h"
#include "app/ComputeDeviceStartup.h"
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/preview/CameraPreviewView.h"
#include "enhance/enhancement/V21VideoEnhancementController.h"
#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTCubeParser.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"
#include "platform/QtScheduler.h"
#include "shell/AppLifecycleDelegate.h"
#include "shell/ApplicationAssembly.h"
#include "shell/UserDataMotionRoot.h"
#include "ui/main-window/MainWindow.h"
#include "ui/main-window/MainWindowContent.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/MainWindowRecording.h"
#include "ui/main-window/MainWindowSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

using namespace framewell;

namespace {

using test::say;

// Bound on the wait for the enhancement chain to report itself active.
constexpr qint64 enhancementBoundMs = 30'000;

std::optional<V21VideoEnhancementController::QuickScenario> scenarioNamed(const QString& name) {
    using Scenario = V21VideoEnhancementController::QuickScenario;
    static const std::pair<const char*, Scenario> scenarios[] = {
        {"handheldSplit", Scenario::handheldSplit},
        {"smooth60", Scenario::smooth60},
        {"minimapGuard", Scenario::minimapGuard},
        {"darkHdrClean", Scenario::darkHdrClean},
    };
    for (const auto& [scenarioName, scenario] : scenarios) {
        if (name == QLatin1String(scenarioName)) {
            return scenario;
        }
    }
    return std::nullopt;
}

std::optional<int> numberAfter(const QStringList& arguments, const QString& prefix) {
    for (const QString& argument : arguments) {
        if (argument.startsWith(prefix)) {
            bool ok = false;
            const int value = argument.mid(prefix.size()).toInt(&ok);
            if (ok) {
                return value;
            }
        }
    }
    return std::nullopt;
}

// Drives one script through the menu, as a user would, polling the engine.
class Script : public QObject {
public:
    Script(ApplicationAssembly& application, QStringList arguments)
        : application_(application),
          record_(arguments.contains(QStringLiteral("--record"))),
          recordForMs_(numberAfter(arguments, QStringLiteral("--record-for-ms="))),
          watchRecoveryMs_(numberAfter(arguments, QStringLiteral("--watch-recovery-ms="))),
          closeAfterMs_(numberAfter(arguments, QStringLiteral("--close-while-recording-ms="))) {
        for (const QString& argument : arguments) {
            if (argument.startsWith(QStringLiteral("--screenshot-dir="))) {
                screenshotDir_ = argument.section(QLatin1Char('='), 1);
            } else if (argument.startsWith(QStringLiteral("--read-clipboard-with="))) {
                xclip_ = argument.section(QLatin1Char('='), 1);
            } else if (argument.startsWith(QStringLiteral("--output-look="))) {
                commitOutputLook(argument.section(QLatin1Char('='), 1));
            } else if (argument.startsWith(QStringLiteral("--enhancement="))) {
                const QString name = argument.section(QLatin1Char('='), 1);
                enhancement_ = scenarioNamed(name);
                if (!enhancement_) {
                    say(QStringLiteral("error=unknown enhancement scenario ") + name);
                }
            }
        }
        PreviewSessionStore& engine = application_.engine();
        // The engine announces every change at once; the poll catches the rest.
        connect(&engine, &PreviewSessionStore::changed, this, [this] { step(); });
        connect(&poll_, &QTimer::timeout, this, [this] { step(); });
        poll_.start(20);
        sinceLaunch_.start();
    }

    // The event loop ends: what a close that quit the application published.
    void finish() {
        if (phase_ == Phase::closing) {
            PreviewSessionStore& engine = application_.engine();
            say(QStringLiteral("published=") + engine.lastRecordingURL().value_or(QString()));
        }
    }

private:
    static void commitOutputLook(const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            say(QStringLiteral("error=the look file cannot be read"));
            return;
        }
        const auto payload = LUTCubeParser::parse(file.readAll());
        std::optional<LUTCanonical> look;
        if (payload) {
            if (auto decoded = LUTCanonical::decode(payload->canonicalData)) {
                look = *decoded;
            }
        }
        if (!look) {
            say(QStringLiteral("error=the look file was refused"));
            return;
        }
        LUTOutputSnapshotStore::shared().setSelection(LUTOutputSelection{*look, 1.0F});
    }

    enum class Phase {
        waitingForPicture,
        enhancing,
        starting,
        recording,
        stopping,
        copying,
        reading,
        watching,
        closing,
        done
    };

    void step() {
        // Choosing a menu item announces engine changes at once: one step at a time.
        if (std::exchange(stepping_, true)) {
            return;
        }
        advance();
        stepping_ = false;
    }

    void advance() {
        PreviewSessionStore& engine = application_.engine();
        if (const auto& notice = engine.stagingRecoveryNotice(); notice && !noticeSaid_) {
            noticeSaid_ = true;
            say(QStringLiteral("notice=") + *notice);
        }
        switch (phase_) {
        case Phase::waitingForPicture:
            if (watchRecoveryMs_) {
                phase_ = Phase::watching;
            } else if ((record_ || recordForMs_ || closeAfterMs_) && engine.hasFreshVideoSignal()) {
                if (enhancement_ && !enhanced_) {
                    // As the user would in the enhancement panel.
                    V21VideoEnhancementController& controller = V21VideoEnhancementController::shared();
                    controller.setMasterEnabled(true, true);
                    controller.applyQuickScenario(*enhancement_);
                    enhancing_.start();
                    phase_ = Phase::enhancing;
                } else if (application_.chooseMenuItem(QStringLiteral("menu.start_stop_recording"))) {
                    phase_ = Phase::starting;
                }
            }
            break;
        case Phase::enhancing: {
            // The renderer reports its output size to the engine before it
            // reports the chain active, both through the main queue.
            const PreviewSessionStore::EnhancementOutputState output = engine.enhancementOutputState();
            if (V21VideoEnhancementController::shared().status().kind == EnhancementRendererStatus::Kind::active &&
                output.isEnabled && output.outputExtent) {
                const QSize size = *output.outputExtent;
                say(QStringLiteral("enhanced=%1x%2").arg(size.width()).arg(size.height()));
                enhanced_ = true;
                phase_ = Phase::waitingForPicture;
            } else if (enhancing_.elapsed() >= enhancementBoundMs) {
                say(QStringLiteral("error=the enhancement did not become active"));
                quit();
            }
            break;
        }
        case Phase::starting:
            if (engine.isRecording()) {
                // The engine's start: where its recording clock begins.
                recorded_.start();
                const auto output = engine.activeRecordingOutput();
                say(QStringLiteral("recording=%1x%2@%3")
                        .arg(output ? output->width : 0)
                        .arg(output ? output->height : 0)
                        .arg(output ? output->fps : 0));
                phase_ = Phase::recording;
            }
            break;
        case Phase::recording:
            if (closeAfterMs_ && recorded_.elapsed() >= *closeAfterMs_) {
                phase_ = Phase::closing;
                say(QStringLiteral("closing=1"));
                application_.mainWindow()->close();  // as the window's close button does
                break;
            }
            if (recordForMs_ && recorded_.elapsed() >= *recordForMs_) {
                const qint64 recordedMs = recorded_.elapsed();
                if (application_.chooseMenuItem(QStringLiteral("menu.start_stop_recording"))) {
                    say(QStringLiteral("recordedMs=%1").arg(recordedMs));
                    phase_ = Phase::stopping;
                }
            }
            break;
        case Phase::stopping:
            if (!engine.isRecording() && !engine.isRecordingActive()) {
                say(QStringLiteral("published=") + engine.lastRecordingURL().value_or(QString()));
                say(QStringLiteral("error=") + engine.lastError());
                if (xclip_.isEmpty()) {
                    quit();
                } else {
                    phase_ = Phase::copying;
                }
            }
            break;
        case Phase::copying:
            // The finished file's report ends with the diagnostics copy.
            if (application_.mainWindow()->model()->reporter().statusText() ==
                L10nManager::shared().localized(QStringLiteral("status.diag_copied"))) {
                phase_ = Phase::reading;
                readClipboard();
            }
            break;
        case Phase::reading:
            break;
        case Phase::closing:
            answerAlert();
            break;
        case Phase::watching:
            if (noticeSaid_ || sinceLaunch_.elapsed() >= *watchRecoveryMs_) {
                quit();
            }
            break;
        case Phase::done:
            break;
        }
    }

    // Reports the alert that is up (once) and chooses its first button.
    void answerAlert() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible() || alertAnswered_) {
            return;
        }
        alertAnswered_ = true;
        say(QStringLiteral("alert_title=") + box->text());
        say(QStringLiteral("alert_message=") + box->informativeText());
        const QList<QAbstractButton*> buttons = box->buttons();
        for (QAbstractButton* button : buttons) {
            say(QStringLiteral("alert_button=%1:%2").arg(button->isEnabled() && button->isVisible() ? 1 : 0).arg(button->text()));
        }
        if (!screenshotDir_.isEmpty()) {
            // The whole screen where there is one (Xvfb), the alert itself otherwise.
            QScreen* screen = box->screen();
            QPixmap shot = screen != nullptr ? screen->grabWindow(0) : QPixmap();
            if (shot.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen")) {
                shot = box->grab();
            }
            const QString path = QDir(screenshotDir_).filePath(QStringLiteral("quit-guard-alert.png"));
            if (shot.save(path)) {
                say(QStringLiteral("alert_screenshot=") + path);
            }
        }
        // The alert's first button is its default one.
        if (QAbstractButton* first = box->defaultButton()) {
            first->click();
        }
    }

    // xclip asks this application for the selection: the event loop keeps
    // running while it reads.
    void readClipboard() {
        auto* reader = new QProcess(this);
        connect(reader, &QProcess::finished, this, [this, reader](int exitCode, QProcess::ExitStatus status) {
            if (status == QProcess::NormalExit && exitCode == 0) {
                say(QStringLiteral("clipboard=") + QString::fromLatin1(reader->readAllStandardOutput().toBase64()));
            } else {
                say(QStringLiteral("error=xclip: ") + QString::fromUtf8(reader->readAllStandardError()));
            }
            quit();
        });
        connect(reader, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) {
                say(QStringLiteral("error=xclip did not start"));
                quit();
            }
        });
        reader->start(xclip_, {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    }

    void quit() {
        phase_ = Phase::done;
        poll_.stop();
        application_.delegate().requestQuit();
    }

    ApplicationAssembly& application_;
    bool record_;
    std::optional<int> recordForMs_;
    std::optional<int> watchRecoveryMs_;
    std::optional<int> closeAfterMs_;
    QString screenshotDir_;
    QString xclip_;
    bool alertAnswered_ = false;
    std::optional<V21VideoEnhancementController::QuickScenario> enhancement_;
    bool enhanced_ = false;
    QElapsedTimer enhancing_;
    Phase phase_ = Phase::waitingForPicture;
    bool noticeSaid_ = false;
    bool stepping_ = false;
    QTimer poll_;
    QElapsedTimer sinceLaunch_;
    QElapsedTimer recorded_;
};

// The preview view has no meta-object of its own, so findChild would take
// any widget for it: look for it by its C++ type.
bool hasPreview(const QWidget& content) {
    const QList<QWidget*> children = content.findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(),
                       [](QWidget* child) { return dynamic_cast<CameraPreviewView*>(child) != nullptr; });
}

// A window's content as "<class> motion=<0|1> preview=<0|1>".
QString describeContent(const QWidget* content) {
    if (content == nullptr) {
        return QStringLiteral("none");
    }
    return QStringLiteral("%1 motion=%2 preview=%3")
        .arg(QString::fromLatin1(content->metaObject()->className()))
        .arg(content->findChild<UserDataMotionRoot*>() != nullptr ? 1 : 0)
        .arg(hasPreview(*content) ? 1 : 0);
}

// --report-window-content: what the main window shows, then what a recovery
// window shows once the main window is lost.
// Says each toast `model`'s band shows, once while it stands, after `prefix`.
void announceToasts(MainWindowModel& model, const QString& prefix) {
    const auto sayToast = [&model, prefix, shown = std::make_shared<QString>()] {
        const MainWindowReporter& reporter = model.reporter();
        if (!reporter.isToastShown()) {
            shown->clear();
        } else if (reporter.statusText() != *shown) {
            *shown = reporter.statusText();
            say(prefix + *shown);
        }
    };
    QObject::connect(&model, &MainWindowModel::changed, &model, sayToast);
    sayToast();
}

void reportWindowContent(ApplicationAssembly& application) {
    QMainWindow* main = application.mainWindow();
    say(QStringLiteral("main_content=") + describeContent(main->centralWidget()));
    // The shown root hands the quit guard its user-data step.
    say(QStringLiteral("user_data_guard=%1").arg(activeUserDataCoordinator() != nullptr ? 1 : 0));
    // Lost: hidden and no longer named as a main window, so reopening finds
    // no main window and makes the recovery window.
    main->hide();
    main->setObjectName(QStringLiteral("lost"));
    AppLifecycleDelegate& delegate = application.delegate();
    delegate.applicationShouldHandleReopen(false);
    auto* poll = new QTimer(main);
    QObject::connect(poll, &QTimer::timeout, main, [&application, &delegate, poll] {
        auto* recovered = qobject_cast<QMainWindow*>(delegate.recoveredMainWindow());
        if (recovered == nullptr) {
            return;
        }
        poll->stop();
        say(QStringLiteral("recovered_content=") + describeContent(recovered->centralWidget()));
        // The capture side's reports reach the recovery window while it
        // stands, and the main window's model again once it is gone.
        auto* content = recovered->findChild<MainWindowContent*>();
        if (content != nullptr) {
            announceToasts(content->model(), QStringLiteral("recovered_toast="));
        }
        CaptureDeviceController& controller = application.session()->controller();
        MainWindowRecording& recording = application.session()->recording();
        const QString raw = QDir::temp().filePath(QStringLiteral("raw-recording.mp4"));
        controller.showToast(QStringLiteral("while recovered"));
        recording.publicationFailed(raw, QStringLiteral("recording outcome while recovered"));
        delete recovered;
        controller.showToast(QStringLiteral("after recovery"));
        recording.publicationFailed(raw, QStringLiteral("recording outcome after recovery"));
        delegate.requestQuit();
    });
    poll->start(20);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ApplicationAssembly::configureApplication();
    platform::QtScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);

    std::unique_ptr<Script> script;
    // The script drives the assembly only while the event loop runs.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&script] {
        if (script) {
            script->finish();
        }
        script.reset();
    });
    const int status = ApplicationAssembly::run(scheduler, {}, startComputeDevice(FileLogger::shared()), [&script](ApplicationAssembly& application) {
        say(QStringLiteral("duplicate=%1").arg(application.isDuplicateInstance() ? 1 : 0));
        if (application.isDuplicateInstance()) {
            return;
        }
        PreviewSessionStore& engine = application.engine();
        say(QStringLiteral("staging=") + engine.outputStagingDirectory());
        say(QStringLiteral("recordings=") + QFileInfo(engine.preferredRecordingDirectory()).absoluteFilePath());
        // Each toast the main window's band shows, once while it stands.
        announceToasts(*application.mainWindow()->model(), QStringLiteral("toast="));
        if (QCoreApplication::arguments().contains(QStringLiteral("--report-window-content"))) {
            reportWindowContent(application);
            return;
        }
        script = std::make_unique<Script>(application, QCoreApplication::arguments());
    });
    say(QStringLiteral("exit status=%1").arg(status));
    return status;
}
