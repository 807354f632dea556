// The catalog transport against real HTTPS servers on 127.0.0.1:443: a
// python3 http.server speaking TLS with a leaf of a test CA that `openssl req`
// makes here, and `openssl s_server` for handshakes that must fail. Every
// wait is bounded; nothing asserts on how long anything took.
#include "imaging/catalog/LUTOnlineHTTPTransport.h"
#include "LoopbackHttpsPeer.h"
#include "support/TaskRunner.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>

#include <gtest/gtest.h>

#include <memory>
#include <variant>

using namespace framewell;
using namespace std::chrono_literals;

namespace {

const QUrl envelopeOnLocalhost(QStringLiteral("https://localhost/api/v1/lut/catalog/current"));
const QUrl envelopeOnLoopbackAddress(QStringLiteral("https://127.0.0.1/api/v1/lut/catalog/current"));
const QStringList origins{QStringLiteral("https://localhost"), QStringLiteral("https://127.0.0.1")};

using test::certificatesIn;
using test::Identity;
using test::makeIdentity;
using test::PeerProcess;

QByteArray patternBytes(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(i % 251);
    }
    return bytes;
}

using Body = std::expected<QByteArray, LUTOnlineHTTPTransportError>;

std::string describeResult(const Body& result) {
    if (result) {
        return "body of " + std::to_string(result->size()) + " bytes";
    }
    if (const auto* refusal = std::get_if<LUTOnlineRuntimeError>(&result.error())) {
        return describe(*refusal).toStdString();
    }
    return std::get<platform::HttpError>(result.error()).description.toStdString();
}

class LUTOnlineHTTPTransportPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto openssl = test::findTool(QStringLiteral("openssl"));
        const auto python = test::findTool(QStringLiteral("python3"));
        RAVIK_REQUIRE_PEER_TOOLS(openssl && python, "openssl and python3");
        openssl_ = *openssl;
        python_ = *python;
        ASSERT_TRUE(makeIdentity(openssl_, dir_, QStringLiteral("ca"), QStringLiteral("/CN=Ravik Test CA"), {},
                                 nullptr, authority_));
        ASSERT_TRUE(makeIdentity(openssl_, dir_, QStringLiteral("leaf"), QStringLiteral("/CN=localhost"),
                                 QStringLiteral("DNS:localhost,IP:127.0.0.1"), &authority_, leaf_));
        trusted_ = certificatesIn(authority_.certificate);
        ASSERT_EQ(trusted_.size(), 1);
    }

    void startCatalogServer() {
        ASSERT_TRUE(server_.start(python_,
                                  {QStringLiteral(RAVIK_PEER_SCRIPT_DIR "/catalog_https_server.py"),
                                   leaf_.certificate, leaf_.key, log()},
                                  "ready"))
            << server_.output().toStdString();
    }

    // Starts `openssl s_server` on 127.0.0.1:443 with `identity`.
    void startTlsServer(const Identity& identity) {
        ASSERT_TRUE(server_.start(openssl_,
                                  {QStringLiteral("s_server"), QStringLiteral("-accept"), QStringLiteral("127.0.0.1:443"),
                                   QStringLiteral("-cert"), identity.certificate, QStringLiteral("-key"), identity.key,
                                   QStringLiteral("-www")},
                                  "ACCEPT"))
            << server_.output().toStdString();
    }

    Body get(const QUrl& url, qint64 maximum, const QUrl& envelope = envelopeOnLocalhost,
                                     std::chrono::milliseconds bound = test::eventLoopBound) {
        const LUTOnlineHTTPTransport transport(envelope, origins, trusted_);
        std::optional<LUTOnlineHTTPTransportResult> result = test::runTask(transport.get(url, maximum), bound);
        if (!result) {
            ADD_FAILURE() << "the request did not end";
            return std::unexpected(LUTOnlineRuntimeError::storageUnavailable);
        }
        return std::move(result->body);
    }

    QString log() const { return dir_.file(QStringLiteral("requests.log")); }

    // The requests the catalog server answered, "<host> <path>" each.
    QStringList contacted() const {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    test::TempDir dir_;
    QString openssl_;
    QString python_;
    Identity authority_;
    Identity leaf_;
    QList<QSslCertificate> trusted_;
    PeerProcess server_;
};

struct RefusedCase {
    const char* name;
    const char* url;
    qint64 maximum;
};

TEST_F(LUTOnlineHTTPTransportPeerTest, RefusedRequestsNeverReachTheServer) {
    startCatalogServer();
    const RefusedCase cases[] = {
        {"explicit default port", "https://localhost:443/lut/bytes/4", 16},
        {"query", "https://localhost/lut/bytes/4?x=1", 16},
        {"empty query", "https://localhost/lut/bytes/4?", 16},
        {"fragment", "https://localhost/lut/bytes/4#top", 16},
        {"user name", "https://reader@localhost/lut/bytes/4", 16},
        {"user and password", "https://reader:secret@localhost/lut/bytes/4", 16},
        {"empty user information", "https://@localhost/lut/bytes/4", 16},
        {"plain http", "http://localhost/lut/bytes/4", 16},
        {"lutx segment", "https://localhost/lutx/bytes/4", 16},
        {"lut below api", "https://localhost/api/lut/bytes/4", 16},
        {"bare lut", "https://localhost/lut", 16},
        {"dot segments out of lut", "https://localhost/lut/%2e%2e/api/v1/lut/catalog/current", 16},
        {"encoded separator out of lut", "https://localhost/lut/..%2Fapi/v1/lut/catalog/current", 16},
        {"envelope with a query", "https://localhost/api/v1/lut/catalog/current?v=2", 16},
        {"envelope path on the other host", "https://127.0.0.1/api/v1/lut/catalog/current", 16},
        {"host that is no origin", "https://localhost.localdomain/lut/bytes/4", 16},
        {"maximum zero", "https://localhost/lut/bytes/4", 0},
        {"maximum above 64 MiB", "https://localhost/lut/bytes/4", LUTOnlineHTTPTransport::largestMaximum + 1},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Body result = get(QUrl(QString::fromLatin1(c.url)), c.maximum);
        ASSERT_FALSE(result) << describeResult(result);
        EXPECT_EQ(result.error(), LUTOnlineHTTPTransportError(LUTOnlineRuntimeError::invalidResponse));
    }
    EXPECT_EQ(contacted(), QStringList());
    // The server was up all along: an admitted request reaches it.
    EXPECT_TRUE(get(QUrl(QStringLiteral("https://localhost/lut/bytes/4")), 16));
    EXPECT_EQ(contacted(), QStringList{QStringLiteral("localhost /lut/bytes/4")});
}

struct AnswerCase {
    const char* name;
    const char* url;
    qint64 maximum;
    std::optional<qsizetype> bodySize;               // success with this many pattern bytes
    std::optional<LUTOnlineRuntimeError> refusal;    // or this failure
    const char* envelope = "https://localhost/api/v1/lut/catalog/current";
};

TEST_F(LUTOnlineHTTPTransportPeerTest, AnswersAreAcceptedOnlyAsTheCatalogAllows) {
    startCatalogServer();
    const AnswerCase cases[] = {
        {"body of exactly the maximum", "https://localhost/lut/bytes/1000", 1000, 1000, {}},
        {"declared length one above the maximum", "https://localhost/lut/bytes/1001", 1000, {},
         LUTOnlineRuntimeError::invalidResponse},
        {"undeclared body of exactly the maximum", "https://127.0.0.1/lut/stream/300000", 300000, 300000, {}},
        {"undeclared body one byte above the maximum", "https://127.0.0.1/lut/stream/300001", 300000, {},
         LUTOnlineRuntimeError::invalidResponse},
        {"empty 200", "https://localhost/lut/empty", 1, 0, {}},
        {"404", "https://localhost/lut/missing", 16, {}, LUTOnlineRuntimeError::invalidResponse},
        {"301", "https://localhost/lut/moved", 16, {}, LUTOnlineRuntimeError::invalidResponse},
        {"503 on an object", "https://localhost/lut/unavailable", 16, {}, LUTOnlineRuntimeError::invalidResponse},
        {"503 on the envelope", "https://127.0.0.1/api/v1/lut/catalog/current", 16384, {},
         LUTOnlineRuntimeError::notPublished, "https://127.0.0.1/api/v1/lut/catalog/current"},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Body result =
            get(QUrl(QString::fromLatin1(c.url)), c.maximum, QUrl(QString::fromLatin1(c.envelope)));
        if (c.bodySize) {
            ASSERT_TRUE(result) << describeResult(result);
            EXPECT_EQ(*result, patternBytes(*c.bodySize));
        } else {
            ASSERT_FALSE(result) << describeResult(result);
            EXPECT_EQ(result.error(), LUTOnlineHTTPTransportError(*c.refusal));
        }
    }
    const Body envelope = get(envelopeOnLocalhost, 16384);
    ASSERT_TRUE(envelope) << describeResult(envelope);
    EXPECT_EQ(*envelope, QByteArray(R"({"published":true})"));
    // The redirect was answered, its target never asked for.
    EXPECT_TRUE(contacted().contains(QStringLiteral("localhost /lut/moved")));
    EXPECT_FALSE(contacted().filter(QStringLiteral("moved-target")).size() > 0) << contacted().join('\n').toStdString();
}

TEST_F(LUTOnlineHTTPTransportPeerTest, BodyStillArrivingAfterEightSecondsFailsWithoutAPartialBody) {
    startCatalogServer();
    const Body result = get(QUrl(QStringLiteral("https://localhost/lut/drip")), 64,
                                                    envelopeOnLocalhost, 30s);
    ASSERT_FALSE(result) << describeResult(result);
    const bool timedOut = std::holds_alternative<platform::HttpError>(result.error()) &&
                          std::get<platform::HttpError>(result.error()).code == platform::HttpError::Code::timedOut;
    const bool pastDeadline = result.error() == LUTOnlineHTTPTransportError(LUTOnlineRuntimeError::invalidResponse);
    EXPECT_TRUE(timedOut || pastDeadline) << describeResult(result);
}

TEST_F(LUTOnlineHTTPTransportPeerTest, HandshakeWithTheWrongNameOrAnUntrustedAuthorityFails) {
    Identity wrongName;
    ASSERT_TRUE(makeIdentity(openssl_, dir_, QStringLiteral("wrong-name"), QStringLiteral("/CN=wrong.example"),
                             QStringLiteral("DNS:wrong.example"), &authority_, wrongName));
    Identity otherAuthority;
    ASSERT_TRUE(makeIdentity(openssl_, dir_, QStringLiteral("other-ca"), QStringLiteral("/CN=Other CA"), {}, nullptr,
                             otherAuthority));
    Identity untrusted;
    ASSERT_TRUE(makeIdentity(openssl_, dir_, QStringLiteral("untrusted"), QStringLiteral("/CN=localhost"),
                             QStringLiteral("DNS:localhost,IP:127.0.0.1"), &otherAuthority, untrusted));
    const std::pair<const char*, const Identity*> cases[] = {
        {"leaf for another host name", &wrongName},
        {"leaf of an authority not trusted", &untrusted},
        {"the trusted leaf (control)", &leaf_},
    };
    for (const auto& [name, identity] : cases) {
        SCOPED_TRACE(name);
        server_.stop();
        startTlsServer(*identity);
        // A one-byte cap ends the control at the first byte of s_server's page.
        const Body result = get(QUrl(QStringLiteral("https://localhost/lut/bytes/4")), 1);
        const auto* error = result ? nullptr : std::get_if<platform::HttpError>(&result.error());
        const bool handshakeFailed = error != nullptr && error->code == platform::HttpError::Code::tlsFailed;
        // With the trusted leaf the handshake passes and s_server answers
        // with a status page of its own, longer than the cap.
        EXPECT_EQ(handshakeFailed, identity != &leaf_) << describeResult(result);
    }
}

}  // namespace
