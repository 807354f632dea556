#include "shell/CaptureMainWindowMarker.h"

#include "app/MenuCommand.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace framewell {

bool isMainCaptureWindowIdentifier(const QString& identifier) {
    return identifier == QLatin1String(mainCaptureWindowIdentifier) ||
           identifier == QLatin1String(recoveredCaptureWindowIdentifier);
}

bool claimMainWindowIdentity(QWidget& window) {
    const bool changed = window.objectName() != QLatin1String(mainCaptureWindowIdentifier);
    window.setObjectName(QString::fromLatin1(mainCaptureWindowIdentifier));
    return changed;
}

QSize cappedMainWindowMinimumSize(StudioMacMainMode mode, const QRect& visibleFrame) {
    const QSize wanted = mode == StudioMacMainMode::director ? QSize(960, 700) : QSize(480, 320);
    if (!visibleFrame.isValid()) {
        return wanted;
    }
    return QSize(std::min(wanted.width(), visibleFrame.width()), std::min(wanted.height(), visibleFrame.height()));
}

void applyMainWindowMinimumSize(QWidget& window, StudioMacMainMode mode) {
    QScreen* screen = window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    const QRect visible = screen != nullptr ? screen->availableGeometry() : QRect();
    window.setMinimumSize(cappedMainWindowMinimumSize(mode, visible));
}

CaptureMainWindowMarker::CaptureMainWindowMarker(platform::Scheduler& scheduler,
                                                 platform::NotificationCenter& notifications, QObject* parent)
    : QObject(parent), scheduler_(scheduler), notifications_(notifications) {}

CaptureMainWindowMarker::~CaptureMainWindowMarker() {
    if (window_) {
        window_->removeEventFilter(this);
    }
}

void CaptureMainWindowMarker::setOnWindowWillClose(std::function<void()> onWindowWillClose) {
    onWindowWillClose_ = std::move(onWindowWillClose);
}

void CaptureMainWindowMarker::setOnFirstResolve(std::function<void(QWidget&)> onFirstResolve) {
    onFirstResolve_ = std::move(onFirstResolve);
}

void CaptureMainWindowMarker::attach(QWidget* window) {
    if (window_) {
        window_->removeEventFilter(this);
    }
    window_ = window;
    resolveWindow();
}

void CaptureMainWindowMarker::resolveWindow() {
    if (!window_) {
        return;
    }
    QWidget& window = *window_;
    window.removeEventFilter(this);  // re-registers instead of stacking
    window.installEventFilter(this);
    const bool changed = claimMainWindowIdentity(window);
    if (lastResolvedWindow_ == window_) {
        return;
    }
    lastResolvedWindow_ = window_;
    if (onFirstResolve_) {
        onFirstResolve_(window);
    }
    QPointer<CaptureMainWindowMarker> self(this);
    QPointer<QWidget> target(&window);
    scheduler_.post([self, target, changed] {
        CaptureMainWindowMarker* marker = self.data();
        QWidget* resolved = target.data();
        if (marker == nullptr || resolved == nullptr || marker->window_ != resolved) {
            return;
        }
        postMainWindowResolved(resolved, changed, marker->notifications_);
    });
}

bool CaptureMainWindowMarker::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) {
        return QObject::eventFilter(watched, event);
    }
    // A close request may still be refused by the close guard or by the
    // window itself; the close really happens when the window hides within
    // the same request, which is what the hide after a close tells.
    if (event->type() == QEvent::Close) {
        closeRequested_ = true;
        QPointer<CaptureMainWindowMarker> self(this);
        scheduler_.post([self] {
            if (CaptureMainWindowMarker* marker = self.data()) {
                marker->closeRequested_ = false;
            }
        });
    } else if (event->type() == QEvent::Hide && closeRequested_) {
        closeRequested_ = false;
        if (onWindowWillClose_) {
            onWindowWillClose_();
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace framewell
