#pragma once

#include "capture/controller/WindowReporter.h"

#include <QPointer>

namespace framewell {

class MainWindowModel;

// The capture side's reports shown in a main window: log lines go to the
// model's status log and toasts to its toast band, a file to reveal as the
// toast's action. Reports after the model is gone are dropped. Main thread.
class MainWindowStatusReporter final : public WindowReporter {
public:
    explicit MainWindowStatusReporter(MainWindowModel& model);

    void appendLog(const QString& message) override;
    void showToast(const QString& text, const std::optional<QString>& revealPath) override;

private:
    QPointer<MainWindowModel> model_;
};

}  // namespace framewell
