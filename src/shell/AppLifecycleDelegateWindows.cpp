#include "shell/AppLifecycleDelegate.h"

#include "shell/CaptureMainWindowMarker.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace framewell {

namespace {

// Main-capable top-level windows in the order the application created their
// native windows, then those that have none yet.
QList<QWidget*> mainCapableWindows() {
    QList<QWidget*> candidates;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (isMainCaptureWindowIdentifier(widget->objectName())) {
            candidates.append(widget);
        }
    }
    const QWindowList windows = QGuiApplication::allWindows();
    std::stable_sort(candidates.begin(), candidates.end(), [&windows](QWidget* left, QWidget* right) {
        const auto rank = [&windows](QWidget* widget) {
            const qsizetype index = widget->windowHandle() != nullptr ? windows.indexOf(widget->windowHandle()) : -1;
            return index < 0 ? windows.size() : index;
        };
        return rank(left) < rank(right);
    });
    return candidates;
}

}  // namespace

QWidget* AppLifecycleDelegate::resolveMainWindow() {
    const QList<QWidget*> windows = mainCapableWindows();
    if (windows.isEmpty()) {
        return nullptr;
    }
    QWidget* keep = nullptr;
    if (QWidget* key = QApplication::activeWindow(); key != nullptr && windows.contains(key)) {
        keep = key;
    } else {
        const auto visible = std::find_if(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); });
        keep = visible != windows.end() ? *visible : windows.first();
    }
    claimMainWindowIdentity(*keep);
    for (QWidget* stale : windows) {
        if (stale == keep) {
            continue;
        }
        logWarning("App", QStringLiteral("[Window] closing stale duplicate capture window during singleton migration"));
        removeCloseGuard(*stale);
        stale->hide();
        stale->close();
    }
    installCloseGuard(*keep);
    return keep;
}

void AppLifecycleDelegate::ensureMainWindow(bool forceActivate) {
    if (env_.runningUnderTestHost) {
        return;
    }
    if (QWidget* window = resolveMainWindow()) {
        if (forceActivate || !window->isVisible()) {
            activateApplication(*window);
        }
        return;
    }
    logWarning("App", QStringLiteral("[Window] no main-capable window came back after restoration; "
                                     "creating one recovery window"));
    auto* window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);  // the delegate forgets it when it closes
    window->setObjectName(QString::fromLatin1(recoveredCaptureWindowIdentifier));
    window->setWindowTitle(env_.bundleIdentifier == QLatin1String(labBundleIdentifier) ? QStringLiteral("Ravik Studio V2.1 Lab")
                                                                                       : QStringLiteral("Ravik Studio"));
    window->setCentralWidget(env_.hooks.makeMainWindowContent ? env_.hooks.makeMainWindowContent() : new QWidget);
    // The minimum size is read once, at creation, and never exceeds the screen.
    applyMainWindowMinimumSize(*window, env_.studio.mainMode());
    window->resize(1600, 900);
    if (QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen()) {
        const QRect visible = screen->availableGeometry();
        const QSize size = window->size().boundedTo(visible.size());
        window->resize(size);
        window->move(visible.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    recoveredMainWindow_ = window;
    installCloseGuard(*window);
    activateApplication(*window);
    logWarning("App", QStringLiteral("[Window] recovered missing main window after state restoration"));
}

std::optional<QRect> AppLifecycleDelegate::fittedFrame(const QRect& frame, const QRect& visibleFrame) {
    if (frame.width() <= visibleFrame.width() && frame.height() <= visibleFrame.height()) {
        return std::nullopt;
    }
    const int width = static_cast<int>(std::min(visibleFrame.width() * 0.94, 1600.0));
    const int height = static_cast<int>(std::min(visibleFrame.height() * 0.88, 900.0));
    const double midX = visibleFrame.x() + visibleFrame.width() / 2.0;
    const double midY = visibleFrame.y() + visibleFrame.height() / 2.0;
    return QRect(static_cast<int>(midX - width / 2.0), static_cast<int>(midY - height / 2.0), width, height);
}

void AppLifecycleDelegate::fitMainWindowToScreen() {
    QWidget* window = resolveMainWindow();
    if (window == nullptr) {
        return;
    }
    if (window->isFullScreen()) {
        window->showNormal();
    }
    QScreen* screen = window->screen() != nullptr ? window->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect frame = window->frameGeometry();
    const std::optional<QRect> fitted = fittedFrame(frame, screen->availableGeometry());
    if (!fitted) {
        return;
    }
    // The frame includes the decorations; the window's own size does not.
    const QSize decorations = frame.size() - window->size();
    window->resize(fitted->size() - decorations);
    window->move(fitted->topLeft());
}

CaptureWindowDelegateProxy* AppLifecycleDelegate::closeGuard(QWidget* window) const {
    const auto found = captureWindowDelegates_.find(window);
    return found != captureWindowDelegates_.end() ? found->second.get() : nullptr;
}

void AppLifecycleDelegate::installCloseGuard(QWidget& window) {
    if (captureWindowDelegates_.contains(&window)) {
        return;  // the guard filters this window already
    }
    QPointer<AppLifecycleDelegate> self(this);
    auto proxy = std::make_unique<CaptureWindowDelegateProxy>(
        window,
        CaptureWindowDelegateProxy::Collaborators{env_.scheduler, env_.log, env_.l10n, env_.alerts, env_.studio,
                                                  env_.sharedCaptureStore()},
        [self](QWidget* closing) {
            if (self) {
                self->captureWindowWillClose(closing);
            }
        });
    connect(&window, &QObject::destroyed, this, [this, key = &window] {
        if (const auto found = captureWindowDelegates_.find(key); found != captureWindowDelegates_.end()) {
            found->second.release()->deleteLater();  // its window is gone; it must not touch it
            captureWindowDelegates_.erase(found);
        }
    });
    proxy->setCloseQuits([self, key = QPointer<QWidget>(&window)] { return self && self->closeQuitsApplication(key); });
    captureWindowDelegates_.emplace(&window, std::move(proxy));
}

bool AppLifecycleDelegate::closeQuitsApplication(QWidget* window) {
    if (window == nullptr || isDuplicateInstance_ || !applicationShouldTerminateAfterLastWindowClosed()) {
        return false;
    }
    const QList<QWidget*> windows = mainCapableWindows();
    const bool anotherShown =
        std::any_of(windows.begin(), windows.end(), [window](QWidget* w) { return w != window && w->isVisible(); });
    if (anotherShown) {
        return false;
    }
    // Asked from the main loop, after the close request has been answered.
    QPointer<AppLifecycleDelegate> self(this);
    env_.scheduler.post([self] {
        if (self) {
            self->requestQuit();
        }
    });
    return true;
}

void AppLifecycleDelegate::removeCloseGuard(QWidget& window) {
    if (const auto found = captureWindowDelegates_.find(&window); found != captureWindowDelegates_.end()) {
        // Released after the event being delivered (if any) has finished.
        found->second.release()->deleteLater();
        captureWindowDelegates_.erase(found);
    }
}

void AppLifecycleDelegate::captureWindowWillClose(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    removeCloseGuard(*window);
    if (window->testAttribute(Qt::WA_DeleteOnClose)) {
        // Going away: it must not be resolved (and shown) again before it is.
        window->setObjectName(QString());
    }
    if (recoveredMainWindow_ == window) {
        recoveredMainWindow_ = nullptr;
    }
}

}  // namespace framewell
