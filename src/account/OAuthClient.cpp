#include "account/OAuthClient.h"

#include "platform/SecureRandom.h"

namespace framewell {

namespace {

QString attemptText(const QUuid& attemptID) { return attemptID.toString(QUuid::WithoutBraces); }

}  // namespace

QString rawValue(OAuthClient::ServerAvailability availability) {
    switch (availability) {
    case OAuthClient::ServerAvailability::ready:
        return QStringLiteral("ready");
    case OAuthClient::ServerAvailability::notDeployed:
        return QStringLiteral("not_deployed");
    case OAuthClient::ServerAvailability::unreachable:
        break;
    }
    return QStringLiteral("unreachable");
}

OAuthClient::OAuthClient(QUrl baseURL, QString clientID, QString redirectURI, QString platform,
                         platform::HttpTransport& session, AccountRegion accountRegion, FileLogger& logger)
    : baseURL_(std::move(baseURL)),
      clientID_(std::move(clientID)),
      redirectURI_(std::move(redirectURI)),
      platform_(std::move(platform)),
      session_(session),
      accountRegion_(accountRegion),
      logger_(logger) {}

QCoro::Task<OAuthClient::ServerAvailability> OAuthClient::checkServerAvailability(QUuid attemptID) {
    const QString attempt = attemptText(attemptID);
    const QString region = rawValue(accountRegion_);
    if (baseURL_.isEmpty()) {
        logger_.log(QStringLiteral("I"), QStringLiteral("Account"),
                    QStringLiteral("[Account] account_preflight finish attempt_id=%1 region=%2 result=not_deployed "
                                   "reason=no_endpoint")
                        .arg(attempt, region));
        co_return ServerAvailability::notDeployed;
    }

    platform::HttpRequest request;
    request.method = "GET";
    QUrl url = baseURL_;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) {
        path.chop(1);
    }
    url.setPath(path + QLatin1String(preflightPath));
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    request.timeout = std::chrono::milliseconds(15'000);
    request.totalTimeout = std::chrono::milliseconds(30'000);
    request.followRedirects = false;
    request.maxResponseBytes = 64 * 1024;

    logger_.log(QStringLiteral("I"), QStringLiteral("Account"),
                QStringLiteral("[Account] account_preflight start attempt_id=%1 region=%2").arg(attempt, region));
    const platform::HttpResult result = co_await session_.send(std::move(request));

    ServerAvailability availability = ServerAvailability::unreachable;
    QString detail;
    if (result) {
        const int status = result->statusCode;
        detail = QStringLiteral("status=%1").arg(status);
        if (status >= 200 && status < 300) {
            availability = ServerAvailability::ready;
        } else if (status == 404 || status == 501) {
            availability = ServerAvailability::notDeployed;
        }
    } else {
        detail = QStringLiteral("error=") + platform::describe(result.error().code);
    }
    logger_.log(QStringLiteral("I"), QStringLiteral("Account"),
                QStringLiteral("[Account] account_preflight finish attempt_id=%1 region=%2 result=%3 %4")
                    .arg(attempt, region, rawValue(availability), detail));
    co_return availability;
}

bool verifyAccountStorage(platform::Keychain& keychain) {
    const QString service = QStringLiteral("com.ravik.capture.storage-probe.") +
                            platform::randomUuid().toString(QUuid::WithoutBraces);
    const QString account = QStringLiteral("storage-probe");
    const QByteArray item = QByteArrayLiteral("ravik-storage-probe-v1");

    if (!keychain.setSecret(service, account, item)) {
        return false;
    }
    const auto readBack = keychain.secret(service, account);
    const bool readOK = readBack && readBack->has_value() && **readBack == item;
    // Delete even after a failed read, so no probe item stays behind.
    const bool removed = keychain.removeSecret(service, account).has_value();
    const auto after = keychain.secret(service, account);
    const bool gone = after && !after->has_value();
    return readOK && removed && gone;
}

}  // namespace framewell
