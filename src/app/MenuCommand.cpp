#include "app/MenuCommand.h"

#include "platform/MainThread.h"

#include <QObject>
#include <QWidget>

namespace framewell {

void postMenuCommand(MenuCommand command, platform::NotificationCenter& center) {
    platform::assertMainThread();
    center.post(rawValue(command));
}

platform::NotificationCenter::Observation observeMenuCommand(MenuCommand command, std::function<void()> handler,
                                                             platform::NotificationCenter& center) {
    return center.addObserver(rawValue(command),
                              [handler = std::move(handler)](const platform::Notification&) { handler(); });
}

void postMainWindowResolved(QWidget* window, bool identityChanged, platform::NotificationCenter& center) {
    platform::assertMainThread();
    center.post(AppNotifications::mainWindowResolved, std::any(window),
                QVariantMap{{AppNotifications::identityChangedKey, identityChanged}});
}

}  // namespace framewell
