#include "ui/main-window/MainWindow.h"

#include "ui/main-window/MainWindowContent.h"
#include "ui/main-window/MainWindowModel.h"

#include <utility>

namespace framewell {

MainWindow::MainWindow(QWidget* root, MainWindowContent& content, QWidget* parent)
    : QMainWindow(parent), content_(&content) {
    setObjectName(QString::fromLatin1(identifier));
    setCentralWidget(root);
}

MainWindowModel* MainWindow::model() const { return content_ ? &content_->model() : nullptr; }

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!std::exchange(appeared_, true)) {
        if (MainWindowModel* windowModel = model()) {
            windowModel->appendSessionStartBanner();
        }
    }
}

}  // namespace framewell
