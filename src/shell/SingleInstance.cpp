#include "shell/SingleInstance.h"

#include "platform/AppFolders.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#include <chrono>

using namespace std::chrono_literals;

namespace framewell {

namespace {
// A later copy may start while the first one is still between taking the lock
// and listening: it retries for about two seconds, then gives up and ends.
constexpr int forwardAttempts = 40;
constexpr auto forwardRetryInterval = 50ms;
// A connected peer that sends no complete request in time is dropped.
constexpr auto requestTimeout = 5s;
}  // namespace

struct SingleInstance::ForwardAttempt {
    QByteArray request;
    std::function<void(bool)> done;
    int attemptsLeft = forwardAttempts;
    bool finished = false;
    QPointer<QLocalSocket> socket;

    void finish(bool delivered) {
        if (finished) {
            return;
        }
        finished = true;
        if (socket) {
            socket->deleteLater();
        }
        auto callback = std::move(done);
        if (callback) {
            callback(delivered);
        }
    }
};

SingleInstance::SingleInstance(QString folder, platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), scheduler_(scheduler) {}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) {
        server_->close();  // removes the socket file while the lock is still held
    }
}

std::expected<QString, platform::FileError> SingleInstance::defaultFolder() {
    return platform::AppFolders::current().privateTemp();
}

std::expected<SingleInstance::Role, platform::FileError> SingleInstance::claim() {
    if (role_) {
        return *role_;
    }
    auto lock = platform::InstanceLock::tryAcquire(QDir(folder_).filePath(QString::fromLatin1(lockFileName)));
    if (!lock) {
        return std::unexpected(lock.error());
    }
    if (!*lock) {
        role_ = Role::duplicate;
        return *role_;
    }
    lock_ = std::move(*lock);
    role_ = Role::primary;

    // Holding the lock, a socket file left by a copy that died is stale.
    const QString socketPath = QDir(folder_).filePath(QString::fromLatin1(socketFileName));
    QLocalServer::removeServer(socketPath);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath)) {
        // This copy still stays (it holds the lock); later copies then cannot
        // hand over their URLs and just end.
        platform::FileError error;
        error.path = socketPath;
        error.code = platform::FileError::Code::ioError;
        delete server_;
        server_ = nullptr;
        return std::unexpected(error);
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return *role_;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!platform::InstanceLock::socketPeerIsCurrentUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QPointer<QLocalSocket> guard(socket);
        scheduler_.postAfter(requestTimeout, [guard] {
            if (guard) {
                guard->abort();
                guard->deleteLater();
            }
        });
        if (socket->bytesAvailable() > 0) {
            readRequest(socket);
        }
    }
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > maximumRequestBytes) {
            socket->abort();
        }
        return;
    }
    const QByteArray line = socket->readLine(maximumRequestBytes + 1);
    socket->disconnectFromServer();
    if (auto urls = decodeRequest(line)) {
        emit activationRequested(*urls);
    }
}

void SingleInstance::forwardToPrimary(const QStringList& urls, std::function<void(bool)> done) {
    auto attempt = std::make_shared<ForwardAttempt>();
    attempt->request = encodeRequest(urls);
    attempt->done = std::move(done);
    attemptForward(attempt);
}

void SingleInstance::attemptForward(const std::shared_ptr<ForwardAttempt>& attempt) {
    if (attempt->finished) {
        return;
    }
    --attempt->attemptsLeft;
    auto* socket = new QLocalSocket(this);
    attempt->socket = socket;
    connect(socket, &QLocalSocket::connected, socket, [socket, attempt] {
        socket->write(attempt->request);
    });
    connect(socket, &QLocalSocket::bytesWritten, socket, [socket, attempt] {
        if (socket->bytesToWrite() == 0) {
            attempt->finish(true);
        }
    });
    QPointer<SingleInstance> self(this);
    connect(socket, &QLocalSocket::errorOccurred, socket, [self, scheduler = &scheduler_, socket, attempt] {
        if (attempt->finished || attempt->socket != socket) {
            return;
        }
        socket->deleteLater();
        attempt->socket = nullptr;
        if (attempt->attemptsLeft <= 0) {
            attempt->finish(false);
            return;
        }
        scheduler->postAfter(forwardRetryInterval, [self, attempt] {
            if (SingleInstance* instance = self.data()) {
                instance->attemptForward(attempt);
            } else {
                attempt->finish(false);
            }
        });
    });
    socket->connectToServer(QDir(folder_).filePath(QString::fromLatin1(socketFileName)));
}

QByteArray SingleInstance::encodeRequest(const QStringList& urls) {
    QJsonObject request;
    request.insert(QStringLiteral("activate"), true);
    request.insert(QStringLiteral("urls"), QJsonArray::fromStringList(urls.mid(0, maximumForwardedURLs)));
    return QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QStringList> SingleInstance::decodeRequest(const QByteArray& line) {
    if (line.size() > maximumRequestBytes) {
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject request = document.object();
    if (request.value(QStringLiteral("activate")) != QJsonValue(true)) {
        return std::nullopt;
    }
    const QJsonValue urlsValue = request.value(QStringLiteral("urls"));
    if (!urlsValue.isUndefined() && !urlsValue.isArray()) {
        return std::nullopt;
    }
    QStringList urls;
    for (const QJsonValue& url : urlsValue.toArray()) {
        if (!url.isString()) {
            return std::nullopt;
        }
        if (urls.size() < maximumForwardedURLs) {
            urls.append(url.toString());
        }
    }
    return urls;
}

}  // namespace framewell
