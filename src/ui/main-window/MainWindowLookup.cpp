#include "ui/main-window/MainWindowLookup.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace framewell {

namespace {

bool isCaptureWindow(const QWidget* window) {
    return window->objectName() == QLatin1String("main") || window->objectName() == QLatin1String("main-recovered");
}

}  // namespace

QWidget* mainCaptureWindowAmong(const QList<QWidget*>& windows, const QWidget* keyWindow) {
    QList<QWidget*> candidates;
    std::copy_if(windows.begin(), windows.end(), std::back_inserter(candidates),
                 [](const QWidget* window) { return window != nullptr && isCaptureWindow(window); });
    if (candidates.isEmpty()) {
        return nullptr;
    }
    if (const auto key = std::find(candidates.begin(), candidates.end(), keyWindow); key != candidates.end()) {
        return *key;
    }
    const auto visible =
        std::find_if(candidates.begin(), candidates.end(), [](const QWidget* window) { return window->isVisible(); });
    return visible != candidates.end() ? *visible : candidates.first();
}

QWidget* mainCaptureWindow() { return mainCaptureWindowAmong(QApplication::topLevelWidgets(), QApplication::activeWindow()); }

}  // namespace framewell
