#include "platform/HttpStreamClient.h"

#include "platform/HttpNetworkErrors.h"
#include "platform/NoCookieJar.h"

#include <QEventLoop>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSslConfiguration>
#include <QSslError>
#include <QStringList>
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

int milliseconds(std::chrono::milliseconds duration) {
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(duration.count(), 1, INT_MAX));
}

QNetworkRequest buildRequest(const HttpStreamRequest& request, const QList<QSslCertificate>& extraAuthorities) {
    QNetworkRequest built(request.url);
    for (const auto& [name, value] : request.headers) {
        if (built.hasRawHeader(name)) {
            built.setRawHeader(name, built.rawHeader(name) + ", " + value);
        } else {
            built.setRawHeader(name, value);
        }
    }
    // Set by hand, so Qt neither asks for a compressed answer nor inflates one.
    built.setRawHeader("Accept-Encoding", "identity");
    built.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    built.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    built.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    built.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    built.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    built.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // HTTP/2 would buffer a stream's data ahead of the reply's read buffer.
    built.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    built.setTransferTimeout(milliseconds(request.idleTimeout));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!extraAuthorities.isEmpty()) {
        tls.addCaCertificates(extraAuthorities);
    }
    built.setSslConfiguration(tls);
    return built;
}

qint64 declaredLength(const QNetworkReply& reply) {
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    bool ok = false;
    const qint64 value = length.isValid() ? length.toLongLong(&ok) : -1;
    return ok && value >= 0 ? value : -1;
}

// One exchange, start to end, on the calling thread, which it blocks in an
// event loop of its own until the exchange has ended and its client instance
// is gone.
HttpStreamResult runExchange(const HttpStreamRequest& request, const HttpStreamHandler& handler,
                             const QList<QSslCertificate>& extraAuthorities, const HttpCancelToken& cancel) {
    QNetworkAccessManager manager;
    manager.setCookieJar(new NoCookieJar(&manager));
    manager.setCache(nullptr);
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    manager.setStrictTransportSecurityEnabled(false);

    QEventLoop loop;
    std::optional<HttpStreamResult> outcome;
    QNetworkReply* reply = nullptr;
    QStringList tlsErrors;
    bool headDelivered = false;
    SteadyClock::time_point bodyDeadline = SteadyClock::time_point::max();

    auto finishWith = [&](HttpStreamResult result) {
        if (outcome) {
            return;
        }
        outcome = std::move(result);
        loop.quit();
        if (reply != nullptr && !reply->isFinished()) {
            reply->abort();
        }
    };
    auto deliverHead = [&]() {
        if (headDelivered) {
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            return;
        }
        headDelivered = true;
        HttpResponseHead head;
        head.statusCode = status.toInt();
        head.declaredLength = declaredLength(*reply);
        head.url = reply->url();
        for (const auto& [name, value] : reply->rawHeaderPairs()) {
            head.headers.emplace_back(name, value);
        }
        if (!handler.head || !handler.head(head)) {
            finishWith(HttpStreamEnd::stopped);
            return;
        }
        bodyDeadline = SteadyClock::now() + request.bodyDeadline;
    };
    auto deliverBody = [&]() {
        while (!outcome && headDelivered && reply->bytesAvailable() > 0) {
            if (SteadyClock::now() >= bodyDeadline) {
                finishWith(HttpStreamEnd::bodyDeadlinePassed);
                return;
            }
            const QByteArray piece = reply->read(request.chunkBytes);
            if (piece.isEmpty()) {
                return;
            }
            if (!handler.chunk || !handler.chunk(piece)) {
                finishWith(HttpStreamEnd::stopped);
                return;
            }
        }
    };

    auto link = std::make_shared<CancelLink>();
    link->context = &loop;
    link->onCancel = [&] { finishWith(std::unexpected(HttpError(HttpError::Code::cancelled))); };
    const HttpCancelToken::Registration registration = cancel.onCancel([link] {
        const std::lock_guard lock(link->mutex);
        if (link->context != nullptr) {
            QMetaObject::invokeMethod(link->context, link->onCancel, Qt::QueuedConnection);
        }
    });

    QTimer total;
    total.setSingleShot(true);
    total.callOnTimeout([&] { finishWith(std::unexpected(HttpError(HttpError::Code::timedOut))); });

    reply = manager.get(buildRequest(request, extraAuthorities));
    reply->setReadBufferSize(request.chunkBytes);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, deliverHead);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        deliverHead();
        deliverBody();
    });
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError>& errors) {
        // Kept for the error's description only; never ignored.
        for (const QSslError& error : errors) {
            tlsErrors.append(error.errorString());
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
        if (outcome) {
            return;
        }
        const QNetworkReply::NetworkError error = reply->error();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || status.toInt() <= 0 || (error != QNetworkReply::NoError && !isHttpStatusError(error))) {
            finishWith(std::unexpected(httpTransportError(error, tlsErrors)));
            return;
        }
        deliverHead();
        deliverBody();
        finishWith(HttpStreamEnd::complete);
    });

    if (cancel.isCancelled()) {
        finishWith(std::unexpected(HttpError(HttpError::Code::cancelled)));
    } else {
        total.start(milliseconds(request.totalTimeout));
        loop.exec();
    }
    {
        const std::lock_guard lock(link->mutex);
        link->context = nullptr;
    }
    total.stop();
    if (!reply->isFinished()) {
        reply->abort();
    }
    delete reply;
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
    if (findHttpHeader(request.headers, "Accept-Encoding")) {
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
