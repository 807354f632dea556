#pragma once

#include <QWidget>

class QLabel;

namespace framewell {

class MainWindowFullscreen;
class MainWindowModel;

// The heads-up display laid over the picture in game mode: the input signal
// with its status dot, the running recording's elapsed time, and the keys
// that still work. Shown while game mode shows it; it keeps to the top left
// corner of `stage`, its parent. Main thread; the model and `fullscreen`
// must outlive it.
class GameHUD : public QWidget {
    Q_OBJECT
public:
    GameHUD(MainWindowModel& model, MainWindowFullscreen& fullscreen, QWidget& stage);

    // Shows what the model and game mode hold now.
    void refresh();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();

    MainWindowModel& model_;
    MainWindowFullscreen& fullscreen_;
    QLabel* indicator_;
    QLabel* signal_;
    QLabel* elapsed_;
    QLabel* keys_;
};

}  // namespace framewell
