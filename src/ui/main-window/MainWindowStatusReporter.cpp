#include "ui/main-window/MainWindowStatusReporter.h"

#include "ui/main-window/MainWindowModel.h"

#include <QUrl>

namespace framewell {

MainWindowStatusReporter::MainWindowStatusReporter(MainWindowModel& model) : model_(&model) {}

void MainWindowStatusReporter::appendLog(const QString& message) {
    if (model_) {
        model_->appendLog(message);
    }
}

void MainWindowStatusReporter::showToast(const QString& text, const std::optional<QString>& revealPath) {
    if (!model_) {
        return;
    }
    std::optional<QUrl> action;
    if (revealPath && !revealPath->isEmpty()) {
        action = QUrl::fromLocalFile(*revealPath);
    }
    model_->showToast(text, action);
}

}  // namespace framewell
