#pragma once

#include "ui/main-window/MainWindowFullscreen.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace framewell {

namespace platform {
class ScreenList;
}

class GameHUD;
class MainWindowCleanOutput;
class L10nManager;
class MainWindowContent;
class PreviewSessionStore;
class StudioMacController;
class WidgetFullscreenWindow;

// Fullscreen and game mode of one capture window, put together: the gate
// and game mode over the window's model, the window's events feeding them
// and the heads-up display over the preview stage. A child of the content,
// so it goes with the model it works on. Main thread; the services must
// outlive it.
class MainWindowGameMode : public QObject {
    Q_OBJECT
public:
    struct Services {
        platform::Scheduler* scheduler = nullptr;              // required
        const L10nManager* l10n = nullptr;                      // required
        PreviewSessionStore* engine = nullptr;                  // optional: its game-mode flag and monitor
        const StudioMacController* studio = nullptr;            // optional: its workspace and recording
        std::function<bool(const QString&)> isMainCaptureWindowIdentifier;  // required
        std::function<bool()> isMonitorMenuTracking;                        // optional
        platform::ScreenList* screens = nullptr;  // optional: no clean output without it
    };

    MainWindowGameMode(QWidget& window, MainWindowContent& content, Services services);
    ~MainWindowGameMode() override;

    MainWindowFullscreen& fullscreen() { return *fullscreen_; }
    bool isGameMode() const { return fullscreen_->isGameMode(); }
    void toggleGameMode() { fullscreen_->toggleGameMode(); }
    void endGameMode() { fullscreen_->endGameMode(); }
    // For the window's close handler.
    void releaseForClose() { fullscreen_->releaseForClose(); }

    // The clean external output on the display numbered `screenNumber`
    // (none: it closes), never on the display of the main capture window
    // (the lookup's, which controls it).
    void showCleanOutput(std::optional<quint32> screenNumber);
    void closeCleanOutput();
    const MainWindowCleanOutput* cleanOutput() const { return cleanOutput_.get(); }

    // The game mode of the window `widget` lies in; null when it has none.
    static MainWindowGameMode* of(const QWidget& widget);

private:
    std::unique_ptr<MainWindowFullscreen> fullscreen_;
    std::unique_ptr<MainWindowCleanOutput> cleanOutput_;
    // Children of the window and of the stage, which may go first.
    QPointer<WidgetFullscreenWindow> port_;
    QPointer<GameHUD> hud_;
};

}  // namespace framewell
