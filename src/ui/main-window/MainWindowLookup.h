#pragma once

#include <QList>

class QWidget;

namespace framewell {

// The main capture window among `windows` (in the application's window
// order): of those identified "main" or "main-recovered", the key window,
// else the first visible one, else the first; none without such a window.
QWidget* mainCaptureWindowAmong(const QList<QWidget*>& windows, const QWidget* keyWindow);
// The same over the application's top-level windows and its active window.
QWidget* mainCaptureWindow();

}  // namespace framewell
