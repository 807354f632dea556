#include "ui/main-window/MainWindow.h"

#include "ui/main-window/MainWindowContent.h"
#include "ui/main-window/MainWindowModel.h"

namespace framewell {

MainWindow::MainWindow(QWidget* root, MainWindowContent& content, QWidget* parent)
    : QMainWindow(parent), content_(&content) {
    setObjectName(QString::fromLatin1(identifier));
    setCentralWidget(root);
}

MainWindowModel* MainWindow::model() const { return content_ ? &content_->model() : nullptr; }

}  // namespace framewell
