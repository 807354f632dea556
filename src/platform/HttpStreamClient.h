#pragma once

#include "platform/HttpClient.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>
#include <functional>

namespace framewell::platform {

// One GET whose answer is handed over piece by piece as it arrives.
struct HttpStreamRequest {
    QUrl url;  // http or https, with a host and without user information
    // Sent in this order. Accept-Encoding (identity, so every byte handed
    // over is a byte the server sent) and Connection (close: one request per
    // connection) belong to the client, as do the transport headers
    // HttpClient refuses.
    HttpHeaders headers;
    // Longest pause without any data moving, and the limit on the whole
    // exchange from the first connection attempt to the last byte.
    std::chrono::milliseconds idleTimeout{60'000};
    std::chrono::milliseconds totalTimeout{60'000};
    // No piece of the body handed over is longer than this, and no more than
    // this is buffered ahead of the handler.
    qint64 chunkBytes = 64 * 1024;
    // Counted from the moment the handler accepts the head: a piece of the
    // body arriving at or after it ends the exchange (bodyDeadlinePassed).
    std::chrono::milliseconds bodyDeadline{60'000};
};

// An answer's status line and headers, before any of its body.
struct HttpResponseHead {
    int statusCode = 0;
    qint64 declaredLength = -1;  // Content-Length; -1 when the server did not declare one
    QUrl url;                    // where the answer came from (redirects are never followed)
    HttpHeaders headers;
};

// How an exchange ended when no transport failure ended it.
enum class HttpStreamEnd {
    complete,            // the whole body was handed over
    stopped,             // a handler answered false
    bodyDeadlinePassed,  // a piece of the body arrived at or after the body deadline
};

// What the caller does with the answer; both run on the exchange's own
// thread, never on the caller's. Answering false ends the exchange at once.
struct HttpStreamHandler {
    std::function<bool(const HttpResponseHead& head)> head;
    std::function<bool(QByteArrayView chunk)> chunk;
};

using HttpStreamResult = std::expected<HttpStreamEnd, HttpError>;

// A one-request HTTP client for answers that must be bounded as they arrive.
// Each get runs on a thread of its own with a connection and TLS session of
// its own, spoken HTTP/1.1 straight on the socket (no network manager
// between, which would add a thread hop and copies to every piece), and
// closes it, with anything still outstanding, before its result is
// delivered; calls share nothing. Redirects are returned as the answer,
// never followed; no cookie is stored or sent, no credentials are kept,
// nothing is cached; TLS certificate problems always fail the request.
// Answers are read by HttpResponseReader: a malformed one is a network error.
//
// The caller's thread needs a running Qt event loop to receive the result.
class HttpStreamClient {
public:
    // Trusts the system's certificate authorities.
    HttpStreamClient();
    // For tests only: trusts `extraCertificateAuthorities` beside the
    // system's, so a test can run its own HTTPS server.
    explicit HttpStreamClient(QList<QSslCertificate> extraCertificateAuthorities);

    // Failures: invalidUrl or invalidRequest before anything is sent (a
    // header the client owns is invalidRequest), connectionFailed, tlsFailed,
    // timedOut (either timeout), cancelled, network.
    QCoro::Task<HttpStreamResult> get(HttpStreamRequest request, HttpStreamHandler handler,
                                      HttpCancelToken cancel = {}) const;

private:
    QList<QSslCertificate> extraCertificateAuthorities_;
};

}  // namespace framewell::platform
