#include "ui/main-window/MainWindowGameMode.h"

#include "capture/engine/PreviewSessionStore.h"
#include "capture/preview/EnginePreviewView.h"
#include "studio/StudioMacController.h"
#include "ui/main-window/GameHUD.h"
#include "ui/main-window/MainWindowCleanOutput.h"
#include "ui/main-window/MainWindowContent.h"
#include "ui/main-window/MainWindowLookup.h"
#include "ui/main-window/WidgetFullscreenWindow.h"

namespace framewell {

namespace {

constexpr const char* gameModeObjectName = "mainWindowGameMode";

}  // namespace

MainWindowGameMode::MainWindowGameMode(QWidget& window, MainWindowContent& content, Services services)
    : QObject(&content) {
    setObjectName(QString::fromLatin1(gameModeObjectName));
    // The port exists only after the gate, which resolves it through this slot.
    auto port = std::make_shared<QPointer<WidgetFullscreenWindow>>();
    QPointer<PreviewSessionStore> engine(services.engine);
    const StudioMacController* studio = services.studio;
    MainWindowFullscreen::Services gate;
    gate.scheduler = services.scheduler;
    gate.model = &content.model();
    gate.l10n = services.l10n;
    gate.mainWindow = [port]() -> FullscreenWindowPort* { return port->data(); };
    gate.isMainCaptureWindowIdentifier = std::move(services.isMainCaptureWindowIdentifier);
    gate.setEngineGameMode = [engine](bool on) {
        if (engine) {
            engine->setGameMode(on);
        }
    };
    gate.startSystemMonitor = [engine] {
        if (engine) {
            engine->startSystemMonitor();
        }
    };
    gate.stopSystemMonitor = [engine] {
        if (engine) {
            engine->stopSystemMonitor();
        }
    };
    gate.recordStage = [engine](const QString& stage) {
        if (engine) {
            engine->captureDiagnostics().recordStage(stage);
        }
    };
    gate.isRecording = [engine, studio] {
        return (engine && engine->isRecording()) || (studio != nullptr && studio->isRecordingBusy());
    };
    gate.isDirectorWorkspace = [studio] {
        return studio != nullptr && studio->mainMode() == StudioMacMainMode::director;
    };
    gate.isMonitorMenuTracking = std::move(services.isMonitorMenuTracking);
    fullscreen_ = std::make_unique<MainWindowFullscreen>(std::move(gate));
    if (services.screens != nullptr) {
        // The output shows the engine's picture in a second, non-primary view.
        cleanOutput_ = std::make_unique<MainWindowCleanOutput>(
            *services.screens, [engine](QWidget* parent) -> QWidget* {
                return engine ? static_cast<QWidget*>(makeEnginePreviewView(*engine, parent, false))
                              : new QWidget(parent);
            });
    }

    QWidget* preview = content.preview();
    port_ = new WidgetFullscreenWindow(window, preview, *fullscreen_);
    *port = port_;
    if (preview != nullptr && preview->parentWidget() != nullptr) {
        hud_ = new GameHUD(content.model(), *fullscreen_, *preview->parentWidget());
    }
}

MainWindowGameMode::~MainWindowGameMode() {
    cleanOutput_.reset();
    // The views reading game mode go before it.
    delete hud_.data();
    delete port_.data();
}

void MainWindowGameMode::showCleanOutput(std::optional<quint32> screenNumber) {
    if (cleanOutput_) {
        // The output avoids the display of the main capture window, which
        // may be a recovery window rather than this one.
        cleanOutput_->show(screenNumber, mainCaptureWindow());
    }
}

void MainWindowGameMode::closeCleanOutput() {
    if (cleanOutput_) {
        cleanOutput_->close();
    }
}

MainWindowGameMode* MainWindowGameMode::of(const QWidget& widget) {
    const QWidget* window = widget.window();
    return window != nullptr ? window->findChild<MainWindowGameMode*>(QString::fromLatin1(gameModeObjectName))
                             : nullptr;
}

}  // namespace framewell
