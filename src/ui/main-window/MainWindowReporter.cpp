#include "ui/main-window/MainWindowReporter.h"

#include "app/LogRedaction.h"
#include "platform/FileReveal.h"
#include "ui/main-window/HomeFolderText.h"
#include "ui/main-window/MainWindowLogSink.h"


namespace framewell {

namespace {

// Local time, ASCII digits whatever the locale.
QString timeText(const platform::LocalDateTime& t) {
    return QString::asprintf("%02d:%02d:%02d.%03d", t.hour, t.minute, t.second, t.millisecond);
}

QString dateTimeText(const platform::LocalDateTime& t) {
    return QString::asprintf("%04d-%02d-%02d ", t.year, t.month, t.day) + timeText(t);
}

}  // namespace

MainWindowReporter::MainWindowReporter(platform::Scheduler& scheduler, MainWindowLogSink& sink,
                                       platform::FileReveal& reveal, std::function<void()> onChange)
    : scheduler_(scheduler), sink_(sink), reveal_(reveal), onChange_(std::move(onChange)) {}

void MainWindowReporter::showToast(const QString& message, const std::optional<QUrl>& actionURL) {
    statusText_ = message;
    toastActionURL_ = actionURL;
    toastHovered_ = false;
    toastHideWorkItem_.cancel();
    showToast_ = true;
    scheduleToastHide(actionURL ? actionToastDuration : plainToastDuration);
    if (onChange_) {
        onChange_();
    }
}

void MainWindowReporter::scheduleToastHide(platform::Duration delay) {
    toastHideWorkItem_.schedule(scheduler_, delay, [this] {
        if (toastHovered_) {
            return;
        }
        hideToast();
    });
}

void MainWindowReporter::setToastHovered(bool hovered) {
    toastHovered_ = hovered;
    if (hovered) {
        toastHideWorkItem_.cancel();
    } else {
        scheduleToastHide(hoverExitDelay);
    }
    if (onChange_) {
        onChange_();
    }
}

void MainWindowReporter::performToastAction() {
    if (!toastActionURL_) {
        return;
    }
    reveal_.reveal(toastActionURL_->isLocalFile() ? toastActionURL_->toLocalFile() : toastActionURL_->toString());
    toastHideWorkItem_.cancel();
    hideToast();
}

void MainWindowReporter::hideToast() {
    showToast_ = false;
    toastActionURL_.reset();
    if (onChange_) {
        onChange_();
    }
}

void MainWindowReporter::appendLog(const QString& message) {
    const QString shown = withHomeAsTilde(message);
    const QString category = QString::fromLatin1(logCategory);
    sink_.systemLog(category, logText(message));
    const platform::LocalDateTime now = platform::toLocalDateTime(scheduler_.clock().wallNow());
    logs_.prepend(QStringLiteral("[") + timeText(now) + QStringLiteral("] ") + shown);
    if (logs_.size() > logCapacity) {
        logs_.resize(logCapacity);
    }
    sink_.appendRaw(QStringLiteral("[") + dateTimeText(now) + QStringLiteral("] ") + shown + QLatin1Char('\n'));
    sink_.log(QStringLiteral("I"), category, shown);
    if (onChange_) {
        onChange_();
    }
}

void MainWindowReporter::clearLog() {
    logs_.clear();
    appendLog(QStringLiteral("Log cleared"));
}

void MainWindowReporter::appendSessionStartBanner(const BundleVersion& bundle) {
    sink_.trimForSession();
    const platform::LocalDateTime now = platform::toLocalDateTime(scheduler_.clock().wallNow());
    sink_.appendRaw(QStringLiteral("\n\n=== Session Start — v") + bundle.version.value_or(QStringLiteral("?")) +
                    QLatin1Char('(') + bundle.build.value_or(QStringLiteral("?")) + QStringLiteral(") — ") +
                    dateTimeText(now) + QStringLiteral(" ===\n"));
}

}  // namespace framewell
