#pragma once

#include "account/AccountRegion.h"
#include "app/FileLogger.h"
#include "platform/HttpClient.h"
#include "platform/Keychain.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoro/QCoroTask>

namespace framewell {

// The account service's sign-in client. So far: whether the service answers.
class OAuthClient {
public:
    enum class ServerAvailability {
        ready,
        notDeployed,
        unreachable,
    };

    // The preflight path under the base URL.
    static constexpr const char* preflightPath = "/api/auth/preflight";

    // `session` carries the requests and must outlive the client. An empty
    // `baseURL` means the service is not deployed for this region.
    OAuthClient(QUrl baseURL, QString clientID, QString redirectURI, QString platform,
                platform::HttpTransport& session, AccountRegion accountRegion,
                FileLogger& logger = FileLogger::shared());

    const QUrl& baseURL() const { return baseURL_; }
    const QString& clientID() const { return clientID_; }
    const QString& redirectURI() const { return redirectURI_; }
    const QString& platform() const { return platform_; }
    AccountRegion accountRegion() const { return accountRegion_; }

    // Sends one preflight request (GET, redirects refused, 15 s without data,
    // 30 s in all) and classifies the answer: 2xx ready; 404 or 501 not
    // deployed; any other status or a transport failure unreachable. Without a
    // base URL nothing is sent and the answer is notDeployed. Logged as
    // "account_preflight" start and finish lines carrying `attemptID`.
    QCoro::Task<ServerAvailability> checkServerAvailability(QUuid attemptID);

private:
    QUrl baseURL_;
    QString clientID_;
    QString redirectURI_;
    QString platform_;
    platform::HttpTransport& session_;
    AccountRegion accountRegion_;
    FileLogger& logger_;
};

QString rawValue(OAuthClient::ServerAvailability availability);

// Self-test of the secret store: stores a fixed test item that holds no
// secret under a fresh service name beginning
// "com.ravik.capture.storage-probe.", reads it back and deletes it. True when
// every step succeeded and the item is gone afterwards.
bool verifyAccountStorage(platform::Keychain& keychain = platform::Keychain::system());

}  // namespace framewell
