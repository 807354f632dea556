#pragma once

#include "platform/FileError.h"
#include "platform/InstanceLock.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace framewell {

// The one-copy-per-user rule. The copy that holds the per-user lock in the
// private folder stays and listens on a per-user local socket in that same
// folder; a later copy hands its command-line URLs and an activation request
// to it and then ends. The lock decides atomically, so two copies started at
// once never both end and never both stay.
//
// The folder is the private temporary folder (0700, owner checked), the
// socket file is made 0600 and every connection's peer must be the same user.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, duplicate };

    static constexpr const char* lockFileName = "instance.lock";
    static constexpr const char* socketFileName = "instance.sock";
    // A request is one JSON line; anything longer is dropped.
    static constexpr qsizetype maximumRequestBytes = 64 * 1024;
    static constexpr int maximumForwardedURLs = 64;

    SingleInstance(QString folder, platform::Scheduler& scheduler, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The private temporary folder of the running process.
    static std::expected<QString, platform::FileError> defaultFolder();

    // Takes the lock. primary: this copy holds it and now listens for later
    // copies. duplicate: another copy holds it. Calling it again answers the
    // role already decided.
    std::expected<Role, platform::FileError> claim();
    std::optional<Role> role() const { return role_; }
    const QString& folder() const { return folder_; }

    // Duplicate side: delivers `urls` and an activation request to the copy
    // that holds the lock, retrying the connection for a bounded time while
    // that copy starts listening. `done` runs once on the main thread with
    // whether the request was delivered.
    void forwardToPrimary(const QStringList& urls, std::function<void(bool delivered)> done);

    // The wire form: {"activate":true,"urls":[...]} and a line feed.
    static QByteArray encodeRequest(const QStringList& urls);
    static std::optional<QStringList> decodeRequest(const QByteArray& line);

signals:
    // A later copy asked this one to come forward, with its URLs (possibly none).
    void activationRequested(const QStringList& urls);

private:
    struct ForwardAttempt;

    void acceptConnections();
    void readRequest(QLocalSocket* socket);
    void attemptForward(const std::shared_ptr<ForwardAttempt>& attempt);

    QString folder_;
    platform::Scheduler& scheduler_;
    std::unique_ptr<platform::InstanceLock> lock_;
    QLocalServer* server_ = nullptr;
    std::optional<Role> role_;
};

}  // namespace framewell
