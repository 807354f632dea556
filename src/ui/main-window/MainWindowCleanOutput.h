#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace framewell {

namespace platform {
class ScreenList;
}

// The clean external output: a frameless black window covering another
// display than the main window's, showing the picture alone. At most one is
// open; showing it again replaces it. Main thread; `screens` must outlive it.
class MainWindowCleanOutput {
public:
    // Makes the picture shown in the output window, as a child of `parent`.
    using MakePicture = std::function<QWidget*(QWidget* parent)>;

    MainWindowCleanOutput(platform::ScreenList& screens, MakePicture makePicture);
    ~MainWindowCleanOutput();
    MainWindowCleanOutput(const MainWindowCleanOutput&) = delete;
    MainWindowCleanOutput& operator=(const MainWindowCleanOutput&) = delete;

    // Closes the open window, then opens one on the display numbered
    // `screenNumber` when it is attached and is not the one `controlWindow`
    // lies on; otherwise nothing is shown.
    void show(std::optional<quint32> screenNumber, const QWidget* controlWindow);
    void close();

    QWidget* window() const { return window_.data(); }
    std::optional<quint32> screenNumber() const { return screenNumber_; }

private:
    platform::ScreenList& screens_;
    MakePicture makePicture_;
    QPointer<QWidget> window_;
    std::optional<quint32> screenNumber_;
    QPointer<const QWidget> controlWindow_;
};

}  // namespace framewell
