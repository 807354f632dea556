// A diagnostics upload sent by the real HTTP client over a real socket to a
// local server, which reads the multipart form back part by part.
#include "account/AccountEndpointResolver.h"
#include "account/AccountProfileStore.h"
#include "diagnostics/DiagnoseUploader.h"
#include "platform/HttpClient.h"
#include "platform/ManualScheduler.h"
#include "support/FakeAccountTokenProvider.h"
#include "support/LocalHttpServer.h"
#include "support/ScriptedDiagnoseBundle.h"
#include "support/TaskRunner.h"
#include "support/TempDir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace framewell;
using test::FakeAccountTokenProvider;
using test::LocalHttpServer;
using test::ScriptedDiagnoseBundle;

namespace {

const QString accountA = QStringLiteral("6ba7b810-9dad-41d1-80b4-00c04fd430c8");
const QString accountAuthority = QStringLiteral("https://account.example.com/api");

// The uploader only ever talks https to the built-in diagnostics host; this
// transport delivers its requests, unchanged but for the address, to the
// local plain-HTTP server through the real client.
class LoopbackTransport final : public platform::HttpTransport {
public:
    LoopbackTransport(platform::HttpClient& client, const LocalHttpServer& server) : client_(client), server_(server) {}

    std::vector<QUrl> originalURLs;

    QCoro::Task<platform::HttpResult> send(platform::HttpRequest request, platform::HttpCancelToken cancel) override {
        originalURLs.push_back(request.url);
        QUrl local = server_.url();
        local.setPath(request.url.path(QUrl::FullyEncoded), QUrl::TolerantMode);
        local.setQuery(request.url.query(QUrl::FullyEncoded), QUrl::TolerantMode);
        request.url = local;
        co_return co_await client_.send(std::move(request), std::move(cancel));
    }

private:
    platform::HttpClient& client_;
    const LocalHttpServer& server_;
};

struct Part {
    QByteArray headers;
    QByteArray content;
};

// Splits a multipart body at its boundary lines; none when the framing is
// not exactly "--boundary CRLF ... CRLF --boundary-- CRLF".
std::optional<std::vector<Part>> parseMultipart(const QByteArray& body, const QByteArray& boundary) {
    const QByteArray delimiter = "--" + boundary;
    if (!body.startsWith(delimiter + "\r\n")) {
        return std::nullopt;
    }
    std::vector<Part> parts;
    qsizetype position = delimiter.size() + 2;
    while (true) {
        const qsizetype end = body.indexOf("\r\n" + delimiter, position);
        if (end < 0) {
            return std::nullopt;
        }
        const QByteArray part = body.mid(position, end - position);
        const qsizetype headEnd = part.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            return std::nullopt;
        }
        parts.push_back({part.left(headEnd), part.mid(headEnd + 4)});
        const qsizetype after = end + 2 + delimiter.size();
        if (body.mid(after) == "--\r\n") {
            return parts;
        }
        if (body.mid(after, 2) != "\r\n") {
            return std::nullopt;
        }
        position = after + 2;
    }
}

QString dispositionName(const Part& part) {
    static const QRegularExpression name(QStringLiteral("^Content-Disposition: form-data; name=\"([^\"]*)\""));
    return name.match(QString::fromUtf8(part.headers)).captured(1);
}

class DiagnoseUploadPeerTest : public ::testing::Test {
protected:
    DiagnoseUploadPeerTest() {
        // Every byte value, and sequences that look like multipart framing.
        for (int i = 0; i < 300; ++i) {
            for (int b = 0; b < 256; ++b) {
                zipBytes.append(static_cast<char>(b));
            }
            zipBytes.append("\r\n--" + QByteArray::number(i) + "\r\n\r\n");
        }
        bundle->zipBytes = zipBytes;
        server.on("/api/diagnose/upload", test::ScriptedHttpResponse::ok(R"({"ticket_id":"T-1","size_bytes":123})",
                                                                         {{"Content-Type", "application/json"}}));
        config.baseURL = DiagnoseUploaderConfig::builtInBaseURL();
        config.temporaryDirectory = dir.path();
        profiles.setProfile(AccountProfile{accountA, QStringLiteral("global")});
    }

    std::unique_ptr<DiagnoseUploader> makeUploader() {
        DiagnoseUploaderServices services;
        services.transport = &loopback;
        services.tokenProvider = &provider;
        services.profileStore = &profiles;
        services.endpointResolver = &resolver;
        services.clock = &clock;
        services.bundleBuilder = ScriptedDiagnoseBundle::builderFor(bundle);
        return std::make_unique<DiagnoseUploader>(config, services);
    }

    static DiagnoseInputs report() {
        DiagnoseInputs inputs;
        inputs.platform = QStringLiteral("macos");
        inputs.appVersion = QStringLiteral("2.4.1 (\"beta\")");
        return inputs;
    }

    test::TempDir dir;
    QByteArray zipBytes;
    platform::VirtualClock clock;
    // Times only the client's overall deadline, which these exchanges never reach.
    platform::ManualScheduler scheduler{clock};
    LocalHttpServer server;
    platform::HttpClient client{&scheduler};
    LoopbackTransport loopback{client, server};
    FakeAccountTokenProvider provider;
    AccountProfileStore profiles;
    AccountEndpointResolver resolver{QUrl(accountAuthority), QUrl()};
    std::shared_ptr<ScriptedDiagnoseBundle> bundle = std::make_shared<ScriptedDiagnoseBundle>(dir.path());
    DiagnoseUploaderConfig config;
};

TEST_F(DiagnoseUploadPeerTest, ServerReceivesTheFormAndTheUploaderItsReceipt) {
    ASSERT_TRUE(server.isListening());
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "guest");
        if (signedIn) {
            provider.signIn(QStringLiteral("tok-peer"), accountA, accountAuthority);
        }
        auto uploader = makeUploader();

        ASSERT_TRUE(test::runTask(uploader->upload(report(), QByteArray("log\n"))));

        EXPECT_EQ(uploader->state(), (DiagnoseUploadState{DiagnoseUploadState::Success{QStringLiteral("T-1"), 123}}));
        ASSERT_EQ(loopback.originalURLs.size(), server.requests().size());
        EXPECT_EQ(loopback.originalURLs.back().host(), DiagnoseUploaderConfig::builtInBaseURL().host());
        EXPECT_EQ(loopback.originalURLs.back().scheme(), QStringLiteral("https"));

        const test::RecordedHttpRequest& received = server.requests().back();
        EXPECT_EQ(received.method, QByteArray("POST"));
        EXPECT_EQ(received.path, QByteArray("/api/diagnose/upload"));
        EXPECT_EQ(received.header("User-Agent"), QByteArray("ovdk-macos/1.0"));
        EXPECT_EQ(received.header("Authorization"),
                  signedIn ? std::optional<QByteArray>("Bearer tok-peer") : std::nullopt);
        EXPECT_EQ(received.header("Content-Length"), QByteArray::number(received.body.size()));
        EXPECT_EQ(received.header("Cookie"), std::nullopt);

        const QByteArray contentType = received.header("Content-Type").value_or(QByteArray());
        const QByteArray prefix = "multipart/form-data; boundary=";
        ASSERT_TRUE(contentType.startsWith(prefix)) << contentType.toStdString();
        const QByteArray boundary = contentType.mid(prefix.size());
        EXPECT_EQ(boundary.size(), 40);

        const auto parts = parseMultipart(received.body, boundary);
        ASSERT_TRUE(parts.has_value()) << "multipart framing";
        ASSERT_EQ(parts->size(), 3u);
        EXPECT_EQ(dispositionName((*parts)[0]), QStringLiteral("platform"));
        EXPECT_EQ((*parts)[0].content, QByteArray("macos"));
        EXPECT_EQ(dispositionName((*parts)[1]), QStringLiteral("client_version"));
        EXPECT_EQ((*parts)[1].content, QByteArray("2.4.1 (\"beta\")"));
        EXPECT_EQ((*parts)[2].headers,
                  QByteArray("Content-Disposition: form-data; name=\"file\"; filename=\"diagnose.zip\"\r\n"
                             "Content-Type: application/zip"));
        EXPECT_EQ((*parts)[2].content, zipBytes) << "the ZIP arrives unchanged";
    }
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
