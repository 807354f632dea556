#pragma once

#include "capture/controller/WindowReporter.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace framewell::test {

// Keeps what the capture controller reports to the window, oldest first.
class FakeWindowReporter final : public WindowReporter {
public:
    struct Toast {
        QString text;
        std::optional<QString> revealPath;
    };

    void appendLog(const QString& message) override { lines.append(message); }
    void showToast(const QString& text, const std::optional<QString>& revealPath) override {
        toasts.push_back(Toast{text, revealPath});
    }
    void clear() {
        lines.clear();
        toasts.clear();
    }

    QStringList lines;
    std::vector<Toast> toasts;
};

}  // namespace framewell::test
