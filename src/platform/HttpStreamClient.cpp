#include "platform/HttpStreamClient.h"

#include "platform/HttpResponseReader.h"

#include <QEventLoop>
#include <QFuture>
#include <QPromise>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace framewell::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Where a cancel token reaches the exchange: the object whose thread runs it,
// while that object lives. The token may fire from any thread.
struct CancelLink {
    std::mutex mutex;
    QObject* context = nullptr;  // guarded by mutex
    std::function<void()> onCancel;
};

// The largest piece read from the socket at once, whatever chunk size is asked for.
constexpr qint64 maxReadBytes = 4 * 1024 * 1024;

int defaultPort(const QUrl& url) {
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

int milliseconds(std::chrono::milliseconds duration) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 1, INT_MAX));
}

// The request as it goes on the wire: the caller's headers in order (a
// repeated name joined into one line), then the ones the client owns.
QByteArray requestBytes(const HttpStreamRequest& request) {
    const QUrl& url = request.url;
    QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    if (!target.startsWith('/')) {
        target.prepend('/');
    }
    QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':')) {
        host = '[' + host + ']';
    }
    if (url.port() != -1 && url.port() != defaultPort(url)) {
        host += ':' + QByteArray::number(url.port());
    }
    HttpHeaders joined;
    for (const auto& [name, value] : request.headers) {
        const auto same = std::find_if(joined.begin(), joined.end(), [&name](const HttpHeader& header) {
            return header.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (same != joined.end()) {
            same->second += ", " + value;
        } else {
            joined.emplace_back(name, value);
        }
    }
    QByteArray bytes = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : joined) {
        bytes += name + ": " + value + "\r\n";
    }
    // Asked for by hand, so every byte handed over is a byte the server sent;
    // one request per connection, so nothing outlives the exchange.
    bytes += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    return bytes;
}

HttpError socketError(QAbstractSocket::SocketError error, bool connected, const QStringList& tlsErrors) {
    const QString detail = QStringLiteral("socket error %1").arg(static_cast<int>(error));
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::SocketResourceError:
    case QAbstractSocket::UnsupportedSocketOperationError:
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
        return HttpError(HttpError::Code::connectionFailed, detail);
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return HttpError(HttpError::Code::timedOut);
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return HttpError(HttpError::Code::tlsFailed, tlsErrors.join(QStringLiteral("; ")));
    default:
        return HttpError(connected ? HttpError::Code::network : HttpError::Code::connectionFailed, detail);
    }
}

// One exchange, start to end, on the calling thread, which it blocks in an
// event loop of its own until the exchange has ended and its connection is
// gone. One connection per exchange, HTTP/1.1 straight on the socket: no
// cookie jar, cache, credential store or redirect handling exists to share.
HttpStreamResult runExchange(const HttpStreamRequest& request, const HttpStreamHandler& handler,
                             const QList<QSslCertificate>& extraAuthorities, const HttpCancelToken& cancel) {
    const bool tls = request.url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    std::unique_ptr<QTcpSocket> socket = tls ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();

    QEventLoop loop;
    std::optional<HttpStreamResult> outcome;
    QStringList tlsErrors;
    bool connected = false;
    bool deadlinePassed = false;
    SteadyClock::time_point bodyDeadline = SteadyClock::time_point::max();

    auto finishWith = [&](HttpStreamResult result) {
        if (outcome) {
            return;
        }
        outcome = std::move(result);
        loop.quit();
    };

    HttpResponseReader reader({
        .head =
            [&](const HttpResponseReader::Head& received) {
                HttpResponseHead head;
                head.statusCode = received.statusCode;
                head.declaredLength = received.declaredLength;
                head.url = request.url;
                head.headers = received.headers;
                if (!handler.head || !handler.head(head)) {
                    return false;
                }
                bodyDeadline = SteadyClock::now() + request.bodyDeadline;
                return true;
            },
        .body =
            [&](QByteArrayView piece) {
                if (SteadyClock::now() >= bodyDeadline) {
                    deadlinePassed = true;
                    return false;
                }
                return handler.chunk && handler.chunk(piece);
            },
    });
    auto settle = [&](HttpResponseReader::Progress progress) {
        switch (progress) {
        case HttpResponseReader::Progress::needMore:
            return;
        case HttpResponseReader::Progress::complete:
            finishWith(HttpStreamEnd::complete);
            return;
        case HttpResponseReader::Progress::stopped:
            finishWith(deadlinePassed ? HttpStreamEnd::bodyDeadlinePassed : HttpStreamEnd::stopped);
            return;
        case HttpResponseReader::Progress::malformed:
            finishWith(std::unexpected(HttpError(HttpError::Code::network, QStringLiteral("malformed answer"))));
            return;
        }
    };

    QTimer idle;
    idle.setSingleShot(true);
    idle.callOnTimeout([&] { finishWith(std::unexpected(HttpError(HttpError::Code::timedOut))); });
    QTimer total;
    total.setSingleShot(true);
    total.callOnTimeout([&] { finishWith(std::unexpected(HttpError(HttpError::Code::timedOut))); });
    auto moved = [&] { idle.start(); };

    // Read in pieces of at most chunkBytes into one buffer, handed over
    // without a copy; the socket holds no more than that ahead of us.
    QByteArray buffer(static_cast<qsizetype>(std::min<qint64>(request.chunkBytes, maxReadBytes)), Qt::Uninitialized);
    auto drain = [&] {
        while (!outcome && socket->bytesAvailable() > 0) {
            const qint64 read = socket->read(buffer.data(), buffer.size());
            if (read <= 0) {
                return;
            }
            settle(reader.feed(QByteArrayView(buffer.constData(), static_cast<qsizetype>(read))));
        }
    };
    // The server closed the connection: the end of a body that runs to the
    // close, or an answer cut short.
    auto ended = [&] {
        drain();
        if (!outcome && reader.closed() == HttpResponseReader::Progress::complete) {
            finishWith(HttpStreamEnd::complete);
        }
        finishWith(std::unexpected(HttpError(HttpError::Code::network, QStringLiteral("connection closed early"))));
    };
    socket->setReadBufferSize(buffer.size());

    auto link = std::make_shared<CancelLink>();
    link->context = &loop;
    link->onCancel = [&] { finishWith(std::unexpected(HttpError(HttpError::Code::cancelled))); };
    const HttpCancelToken::Registration registration = cancel.onCancel([link] {
        const std::lock_guard lock(link->mutex);
        if (link->context != nullptr) {
            QMetaObject::invokeMethod(link->context, link->onCancel, Qt::QueuedConnection);
        }
    });

    const QByteArray requestText = requestBytes(request);
    auto send = [&] {
        moved();
        socket->write(requestText);
    };
    QObject::connect(socket.get(), &QAbstractSocket::connected, &loop, [&] {
        connected = true;
        moved();
    });
    QObject::connect(socket.get(), &QAbstractSocket::readyRead, &loop, [&] {
        moved();
        drain();
    });
    QObject::connect(socket.get(), &QAbstractSocket::bytesWritten, &loop, moved);
    QObject::connect(socket.get(), &QAbstractSocket::disconnected, &loop, ended);
    QObject::connect(socket.get(), &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError && connected) {
            ended();
            return;
        }
        finishWith(std::unexpected(socketError(error, connected, tlsErrors)));
    });
    const QString host = request.url.host(QUrl::FullyEncoded);
    const auto port = static_cast<quint16>(request.url.port(defaultPort(request.url)));
    if (tls) {
        auto* secure = static_cast<QSslSocket*>(socket.get());
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!extraAuthorities.isEmpty()) {
            configuration.addCaCertificates(extraAuthorities);
        }
        secure->setSslConfiguration(configuration);
        QObject::connect(secure, &QSslSocket::sslErrors, &loop, [&](const QList<QSslError>& errors) {
            // Kept for the error's description only; never ignored.
            for (const QSslError& error : errors) {
                tlsErrors.append(error.errorString());
            }
        });
        QObject::connect(secure, &QSslSocket::encrypted, &loop, send);
    } else {
        QObject::connect(socket.get(), &QAbstractSocket::connected, &loop, send);
    }

    if (cancel.isCancelled()) {
        finishWith(std::unexpected(HttpError(HttpError::Code::cancelled)));
    } else {
        idle.setInterval(milliseconds(request.idleTimeout));
        idle.start();
        total.start(milliseconds(request.totalTimeout));
        if (tls) {
            static_cast<QSslSocket*>(socket.get())->connectToHostEncrypted(host, port);
        } else {
            socket->connectToHost(host, port);
        }
        if (!outcome) {
            loop.exec();
        }
    }
    {
        const std::lock_guard lock(link->mutex);
        link->context = nullptr;
    }
    idle.stop();
    total.stop();
    QObject::disconnect(socket.get(), nullptr, &loop, nullptr);
    socket->abort();
    socket.reset();
    return outcome.value_or(std::unexpected(HttpError(HttpError::Code::network)));
}

// Runs the exchange on a thread of its own, which ends with it. Outside the
// coroutine: GCC 12 mishandles lambdas with captures built inside a coroutine
// body.
QFuture<HttpStreamResult> startExchange(HttpStreamRequest request, HttpStreamHandler handler,
                                        QList<QSslCertificate> extraAuthorities, HttpCancelToken cancel) {
    auto promise = std::make_shared<QPromise<HttpStreamResult>>();
    QFuture<HttpStreamResult> future = promise->future();
    promise->start();
    QThread* thread = QThread::create([promise, request = std::move(request), handler = std::move(handler),
                                       authorities = std::move(extraAuthorities), cancel = std::move(cancel)] {
        promise->addResult(runExchange(request, handler, authorities, cancel));
        promise->finish();
    });
    thread->setObjectName(QStringLiteral("ravik.http.stream"));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return future;
}

}  // namespace

HttpStreamClient::HttpStreamClient() = default;

HttpStreamClient::HttpStreamClient(QList<QSslCertificate> extraCertificateAuthorities)
    : extraCertificateAuthorities_(std::move(extraCertificateAuthorities)) {}

QCoro::Task<HttpStreamResult> HttpStreamClient::get(HttpStreamRequest request, HttpStreamHandler handler,
                                                    HttpCancelToken cancel) const {
    if (auto invalid = validateHttpRequest("GET", request.url, request.headers)) {
        co_return std::unexpected(*invalid);
    }
    if (findHttpHeader(request.headers, "Accept-Encoding") || findHttpHeader(request.headers, "Connection")) {
        co_return std::unexpected(HttpError(HttpError::Code::invalidRequest, QStringLiteral("header name")));
    }
    if (request.chunkBytes <= 0) {
        co_return std::unexpected(HttpError(HttpError::Code::invalidRequest, QStringLiteral("chunk size")));
    }
    if (cancel.isCancelled()) {
        co_return std::unexpected(HttpError(HttpError::Code::cancelled));
    }

    QFuture<HttpStreamResult> future =
        startExchange(std::move(request), std::move(handler), extraCertificateAuthorities_, std::move(cancel));
    co_return co_await future;
}

}  // namespace framewell::platform
