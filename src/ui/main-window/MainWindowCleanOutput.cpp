#include "ui/main-window/MainWindowCleanOutput.h"

#include "platform/ScreenList.h"

#include <QVBoxLayout>

#include <utility>

namespace framewell {

MainWindowCleanOutput::MainWindowCleanOutput(platform::ScreenList& screens, MakePicture makePicture)
    : screens_(screens), makePicture_(std::move(makePicture)) {}

MainWindowCleanOutput::~MainWindowCleanOutput() { close(); }

void MainWindowCleanOutput::show(std::optional<quint32> screenNumber, const QWidget* controlWindow) {
    close();
    controlWindow_ = controlWindow;
    if (!screenNumber) {
        return;
    }
    const std::optional<quint32> controlScreen =
        controlWindow != nullptr ? screens_.screenNumberOf(*controlWindow) : std::nullopt;
    for (const platform::DisplayScreen& screen : screens_.screens()) {
        if (screen.number == controlScreen || screen.number != *screenNumber) {
            continue;
        }
        auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window->setObjectName(QStringLiteral("cleanOutputWindow"));
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setAutoFillBackground(true);
        QPalette black = window->palette();
        black.setColor(QPalette::Window, Qt::black);
        window->setPalette(black);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        if (makePicture_) {
            layout->addWidget(makePicture_(window));
        }
        window->setGeometry(screen.geometry);
        window->show();
        window->raise();
        window_ = window;
        screenNumber_ = screen.number;
        return;
    }
}

void MainWindowCleanOutput::close() {
    if (QWidget* window = window_.data()) {
        window->hide();
        delete window;
    }
    window_.clear();
    screenNumber_.reset();
}

}  // namespace framewell
