#pragma once

#include "platform/Scheduler.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace framewell {

class MainWindowLogSink;

namespace platform {
class FileReveal;
}

// The main window's two ways of reporting: one toast at a time, hidden by a
// timer that each new toast, hover exit and scheduling replaces, and the
// status log, newest line first. Every status-log line also goes to the
// system log and to the log file through the sink. Main thread only; the
// scheduler, sink and file reveal are borrowed.
class MainWindowReporter {
public:
    static constexpr int logCapacity = 200;
    static constexpr platform::Duration plainToastDuration = std::chrono::seconds{2};
    static constexpr platform::Duration actionToastDuration = std::chrono::seconds{6};
    static constexpr platform::Duration hoverExitDelay = std::chrono::seconds{2};
    static constexpr const char* logCategory = "ContentView";

    // The application's version and build as its bundle tells them; none
    // when unknown.
    struct BundleVersion {
        std::optional<QString> version;
        std::optional<QString> build;
    };

    MainWindowReporter(platform::Scheduler& scheduler, MainWindowLogSink& sink, platform::FileReveal& reveal,
                       std::function<void()> onChange);

    // Shows `message` at once, replacing any toast on screen. With an action
    // URL (a local file) the toast offers to reveal it and stays 6 s, else 2 s.
    void showToast(const QString& message, const std::optional<QUrl>& actionURL = std::nullopt);
    // Hides the toast after `delay` unless the pointer is on it then.
    void scheduleToastHide(platform::Duration delay);
    // The pointer entered (the pending hide is cancelled) or left (the toast
    // hides 2 s later).
    void setToastHovered(bool hovered);
    // The toast's action: reveals the file and hides the toast at once.
    // Without a URL it does nothing.
    void performToastAction();

    // Adds "[HH:mm:ss.SSS] message" to the front of the list (at most 200
    // lines) and writes the message to the system log and the log file. The
    // home folder shows as "~" everywhere; the system log gets the redacted text.
    void appendLog(const QString& message);
    // Clears the list, then logs "Log cleared".
    void clearLog();
    // Opens a session in the log file: trims it, then appends the banner
    // "\n\n=== Session Start — v<version>(<build>) — <date> ===\n".
    void appendSessionStartBanner(const BundleVersion& bundle);

    const QString& statusText() const { return statusText_; }
    bool isToastShown() const { return showToast_; }
    const std::optional<QUrl>& toastActionURL() const { return toastActionURL_; }
    bool isToastHovered() const { return toastHovered_; }
    const QStringList& logs() const { return logs_; }

private:
    void hideToast();

    platform::Scheduler& scheduler_;
    MainWindowLogSink& sink_;
    platform::FileReveal& reveal_;
    std::function<void()> onChange_;

    QString statusText_;
    bool showToast_ = false;
    std::optional<QUrl> toastActionURL_;
    bool toastHovered_ = false;
    platform::DeferredWork toastHideWorkItem_;
    QStringList logs_;
};

}  // namespace framewell
