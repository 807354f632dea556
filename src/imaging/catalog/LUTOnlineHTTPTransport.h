#pragma once

#include "imaging/catalog/LUTOnlineRuntimeError.h"
#include "platform/HttpClient.h"
#include "platform/HttpStreamClient.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <expected>
#include <variant>

namespace framewell {

// A failure of the catalog's network path: a refusal of the transport's own,
// or the HTTP client's error unchanged (no connection, TLS, timeout,
// cancellation).
using LUTOnlineHTTPTransportError = std::variant<LUTOnlineRuntimeError, platform::HttpError>;
// What a get ends with. A task of GCC 12 cannot carry std::expected of a
// QByteArray directly (QCoro's debug assertion sends the comparison operators
// of std::expected into endless recursion), so the outcome travels wrapped.
struct LUTOnlineHTTPTransportResult {
    std::expected<QByteArray, LUTOnlineHTTPTransportError> body;
};

// The only network path of the online look catalog: one HTTPS GET of the
// catalog envelope, or of an object below "/lut/" on one of the two download
// origins, whose whole body it returns. It never follows a redirect, keeps no
// cookies, credentials or cached answers, and bounds every call by a byte cap
// and by 8 s. It does not look at what the body says.
//
// Threads: holds no mutable state; each call runs its exchange on a client
// instance and thread of its own (platform::HttpStreamClient) and delivers
// the result to the awaiting thread's event loop. Nothing is logged.
class LUTOnlineHTTPTransport {
public:
    static constexpr qint64 largestMaximum = 64 * 1024 * 1024;
    static constexpr std::chrono::milliseconds timeout{8'000};
    static constexpr std::chrono::milliseconds bodyDeadline{8'000};
    // The most received bytes held ahead of the body buffer at a time.
    static constexpr qint64 chunkBytes = 64 * 1024;
    static constexpr char acceptHeader[] = "application/json, application/octet-stream, image/jpeg";
    static constexpr char downloadPathPrefix[] = "/lut/";

    // Fetches the catalog envelope URL and below the two download origins of
    // this build's settings (catalogEnvelopeURL, catalogDownloadOrigins);
    // trusts the system's certificate authorities only.
    LUTOnlineHTTPTransport();
    // For tests only: `envelopeURL` and `downloadOrigins` in place of the
    // build's settings (an origin that is not "https://" and a host, written
    // as it reads back, is never matched), and `testCertificateAuthorities`
    // trusted beside the system's, so a test can serve the catalog from its
    // own HTTPS server. The URL rules stay the same: no port, not even 443.
    LUTOnlineHTTPTransport(QUrl envelopeURL, QStringList downloadOrigins,
                           QList<QSslCertificate> testCertificateAuthorities);

    // The body of a 200 answer for `url`, of at most `maximum` bytes (1 to
    // largestMaximum). Failures: invalidResponse (a refused URL or maximum,
    // before any connection; an answer from elsewhere, any status but 200, a
    // declared or delivered length above `maximum`, a body byte at or after
    // the body deadline), notPublished (503 on the envelope URL), or the HTTP
    // client's error. No partial body is ever returned.
    QCoro::Task<LUTOnlineHTTPTransportResult> get(QUrl url, qint64 maximum) const;

    // Whether `url` may be fetched at all (the admission rules, without the
    // maximum): https, no user information, port, query or fragment, and
    // either the envelope URL or a path below "/lut/" on a download origin.
    bool admits(const QUrl& url) const;

private:
    QUrl envelopeURL_;
    QStringList downloadOrigins_;
    platform::HttpStreamClient client_;
};

}  // namespace framewell
