#include "platform/FileReveal.h"

#include "platform/DesktopShell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QUrl>

namespace framewell::platform {

namespace {

void openContainingFolder(const QString& path) { DesktopShell::system().openFolder(QFileInfo(path).absolutePath()); }

class DesktopFileReveal final : public FileReveal {
public:
    void reveal(const QString& path) override {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openContainingFolder(path);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // The encoded form a file manager parses (a blank as %20, a non-ASCII
        // letter as its UTF-8 bytes), not QUrl's readable one.
        call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded)}
             << QString();
        // Asynchronous: the main thread never waits on the file manager.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* finished) {
            if (finished->isError()) {
                openContainingFolder(path);
            }
            finished->deleteLater();
        });
    }
};

}  // namespace

FileReveal& FileReveal::system() {
    static DesktopFileReveal reveal;
    return reveal;
}

}  // namespace framewell::platform
