#include "imaging/catalog/LUTOnlineHTTPTransport.h"

#include "imaging/catalog/LUTCatalogSettings.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace framewell {

namespace {

const QString httpsScheme = QStringLiteral("https");

// "https://" and the host as sent on the wire (lower case, IDNA): how a
// URL's origin reads back, to be compared with the configured origins.
QString originKey(const QUrl& url) {
    return QStringLiteral("https://") + url.host(QUrl::FullyEncoded);
}

// A "." or ".." segment, or a separator hidden in one by percent-encoding,
// would let a server resolve a path below "/lut/" to somewhere else.
bool hasEscapingSegment(const QString& encodedPath) {
    const QStringList segments = encodedPath.split(QLatin1Char('/'));
    return std::any_of(segments.begin(), segments.end(), [](const QString& segment) {
        const QString decoded = QUrl::fromPercentEncoding(segment.toUtf8());
        return decoded == QLatin1String(".") || decoded == QLatin1String("..") || decoded.contains(QLatin1Char('/')) ||
               decoded.contains(QLatin1Char('\\'));
    });
}

// A user name or password, also an empty one: "https://@host/" still names
// user information, which an "@" in the authority shows.
bool hasUserInformation(const QUrl& url) {
    if (!url.userName(QUrl::FullyEncoded).isEmpty() || !url.password(QUrl::FullyEncoded).isEmpty()) {
        return true;
    }
    const QString text = url.toString(QUrl::FullyEncoded);
    const qsizetype authorityStart = text.indexOf(QStringLiteral("://"));
    if (authorityStart < 0) {
        return false;
    }
    const qsizetype authorityEnd = text.indexOf(QLatin1Char('/'), authorityStart + 3);
    return text.mid(authorityStart + 3, authorityEnd < 0 ? -1 : authorityEnd - authorityStart - 3)
        .contains(QLatin1Char('@'));
}

// What the handlers collect on the exchange's own thread; the coroutine
// reads it only after the exchange has ended.
struct Received {
    std::optional<LUTOnlineRuntimeError> refusal;
    QByteArray body;
};

// The response admission and the byte cap. Built outside the coroutine: GCC
// 12 mishandles lambdas with captures built inside a coroutine body.
platform::HttpStreamHandler admitting(const std::shared_ptr<Received>& received, const QUrl& url, bool isEnvelope,
                                      qint64 maximum) {
    platform::HttpStreamHandler handler;
    handler.head = [received, url, isEnvelope, maximum](const platform::HttpResponseHead& head) {
        if (head.url.isEmpty() || head.url != url) {
            received->refusal = LUTOnlineRuntimeError::invalidResponse;
        } else if (head.statusCode == 503 && isEnvelope) {
            received->refusal = LUTOnlineRuntimeError::notPublished;
        } else if (head.statusCode != 200 || head.declaredLength > maximum) {
            received->refusal = LUTOnlineRuntimeError::invalidResponse;
        } else {
            if (head.declaredLength > 0) {
                received->body.reserve(static_cast<qsizetype>(head.declaredLength));
            }
            return true;
        }
        return false;
    };
    handler.chunk = [received, maximum](QByteArrayView chunk) {
        // The cap counts the bytes actually delivered, whatever was declared.
        if (chunk.size() > maximum - received->body.size()) {
            received->refusal = LUTOnlineRuntimeError::invalidResponse;
            return false;
        }
        received->body.append(chunk);
        return true;
    };
    return handler;
}

LUTOnlineHTTPTransportResult refusal(LUTOnlineHTTPTransportError error) {
    return LUTOnlineHTTPTransportResult{std::unexpected(std::move(error))};
}

}  // namespace

LUTOnlineHTTPTransport::LUTOnlineHTTPTransport()
    : LUTOnlineHTTPTransport(catalogEnvelopeURL(),
                             {catalogDownloadOrigins()[0], catalogDownloadOrigins()[1]}, {}) {}

LUTOnlineHTTPTransport::LUTOnlineHTTPTransport(QUrl envelopeURL, QStringList downloadOrigins,
                                               QList<QSslCertificate> testCertificateAuthorities)
    : envelopeURL_(std::move(envelopeURL)), client_(std::move(testCertificateAuthorities)) {
    for (QString& origin : downloadOrigins) {
        if (isCatalogOrigin(origin)) {
            downloadOrigins_.append(std::move(origin));
        }
    }
}

bool LUTOnlineHTTPTransport::admits(const QUrl& url) const {
    if (!url.isValid() || url.scheme() != httpsScheme) {
        return false;
    }
    if (hasUserInformation(url)) {
        return false;
    }
    // Never relaxed, not even for a test server: an explicit port, the
    // default one included, is refused.
    if (url.port() != -1) {
        return false;
    }
    if (url.hasQuery() || url.hasFragment()) {
        return false;
    }
    if (!envelopeURL_.isEmpty() && url == envelopeURL_) {
        return true;
    }
    const QString path = url.path(QUrl::FullyEncoded);
    return !url.host().isEmpty() && downloadOrigins_.contains(originKey(url)) && path.startsWith(QLatin1String(downloadPathPrefix)) &&
           !hasEscapingSegment(path);
}

QCoro::Task<LUTOnlineHTTPTransportResult> LUTOnlineHTTPTransport::get(QUrl url, qint64 maximum) const {
    if (maximum < 1 || maximum > largestMaximum || !admits(url)) {
        co_return refusal(LUTOnlineRuntimeError::invalidResponse);
    }
    auto received = std::make_shared<Received>();
    platform::HttpStreamRequest request;
    request.url = url;
    request.headers = {{"Accept", acceptHeader}};
    request.idleTimeout = timeout;
    request.totalTimeout = timeout;
    request.bodyDeadline = bodyDeadline;
    request.chunkBytes = chunkBytes;
    platform::HttpStreamHandler handler = admitting(received, url, url == envelopeURL_, maximum);

    const platform::HttpStreamResult outcome = co_await client_.get(std::move(request), std::move(handler));
    if (!outcome) {
        co_return refusal(outcome.error());
    }
    switch (*outcome) {
    case platform::HttpStreamEnd::complete:
        co_return LUTOnlineHTTPTransportResult{std::move(received->body)};
    case platform::HttpStreamEnd::stopped:
        co_return refusal(received->refusal.value_or(LUTOnlineRuntimeError::invalidResponse));
    case platform::HttpStreamEnd::bodyDeadlinePassed:
        break;
    }
    co_return refusal(LUTOnlineRuntimeError::invalidResponse);
}

}  // namespace framewell
