#include "diagnostics/DiagnoseUploader.h"

#include "account/AccountEndpointResolver.h"
#include "account/AccountProfileStore.h"
#include "support/FakeAccountTokenProvider.h"
#include "support/FakeHttpTransport.h"
#include "support/ScriptedDiagnoseBundle.h"
#include "support/TaskRunner.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

using namespace framewell;
using namespace std::chrono_literals;
using test::FakeAccountTokenProvider;
using test::FakeHttpTransport;
using SendResult = std::expected<DiagnoseUploadReceipt, DiagnoseUploadError>;

namespace {

const QString accountA = QStringLiteral("6ba7b810-9dad-41d1-80b4-00c04fd430c8");
const QString accountB = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString accountAuthority = QStringLiteral("https://account.example.com/api");
// Binary content that looks like multipart framing: it must pass unchanged.
const QByteArray zip = QByteArray("PK\x03\x04\r\n--", 8) + QByteArray(1, '\0') + QByteArray("\xff\r\n", 3);

std::optional<QByteArray> header(const platform::HttpRequest& request, const char* name) {
    return platform::findHttpHeader(request.headers, name);
}

std::vector<QByteArray> headerNames(const platform::HttpRequest& request) {
    std::vector<QByteArray> names;
    for (const auto& [name, value] : request.headers) {
        names.push_back(name);
    }
    return names;
}

QByteArray boundaryOf(const platform::HttpRequest& request) {
    const QByteArray contentType = header(request, "Content-Type").value_or(QByteArray());
    const QByteArray prefix = "multipart/form-data; boundary=";
    return contentType.startsWith(prefix) ? contentType.mid(prefix.size()) : QByteArray();
}

class DiagnoseUploadProtocolTest : public ::testing::Test {
protected:
    DiagnoseUploadProtocolTest() {
        config.baseURL = DiagnoseUploaderConfig::builtInBaseURL();
        profiles.setProfile(AccountProfile{accountA, QStringLiteral("global")});
    }

    std::unique_ptr<DiagnoseUploader> makeUploader() {
        DiagnoseUploaderServices services;
        services.transport = &http;
        services.tokenProvider = &provider;
        services.profileStore = &profiles;
        services.endpointResolver = &resolver;
        services.clock = &clock;
        return std::make_unique<DiagnoseUploader>(config, services);
    }

    void signIn(const QString& token = QStringLiteral("tok")) {
        provider.signIn(token, accountA, accountAuthority + "/");
    }

    // One send in the session that is current now, as the pipeline makes it.
    SendResult send(DiagnoseInputs report = defaultReport()) {
        auto uploader = makeUploader();
        const auto context = MyTicketsClient::currentSessionContext(provider);
        EXPECT_TRUE(context.has_value());
        auto result = test::runTask(
            uploader->sendBundle(zip, std::move(report), context.value_or(MyTicketsClient::SessionContext{}), 0));
        EXPECT_TRUE(result.has_value()) << "the send did not end";
        return result.value_or(std::unexpected(DiagnoseUploadError{}));
    }

    static DiagnoseInputs defaultReport() {
        DiagnoseInputs report;
        report.platform = QStringLiteral("macos");
        report.appVersion = QStringLiteral("2.4.1");
        return report;
    }

    static platform::HttpResult json(int status, const char* body) {
        return FakeHttpTransport::response(status, QByteArray(body));
    }

    platform::VirtualClock clock;
    FakeHttpTransport http;
    FakeAccountTokenProvider provider;
    AccountProfileStore profiles;
    AccountEndpointResolver resolver{QUrl(accountAuthority), QUrl()};
    DiagnoseUploaderConfig config;
};

TEST_F(DiagnoseUploadProtocolTest, RequestCarriesExactlyTheProtocolHeaders) {
    const QUrl url(QStringLiteral("https://support.example.com/api/diagnose/upload"));
    const QByteArray boundary = "----OVDK0123456789ABCDEF0123456789ABCDEF";
    struct Case {
        const char* name;
        std::optional<QString> token;
        std::optional<QByteArray> authorization;
    };
    const Case cases[] = {
        {"token", QStringLiteral("abc.def"), QByteArray("Bearer abc.def")},
        {"no token", std::nullopt, std::nullopt},
        {"empty token", QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::HttpRequest request = DiagnoseUploader::makeUploadRequest(url, c.token, boundary, "BODY");
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.url, url);
        EXPECT_EQ(request.body, QByteArray("BODY"));
        EXPECT_EQ(request.timeout, 60s);
        std::vector<QByteArray> expectedNames{"Content-Type", "User-Agent"};
        if (c.authorization) {
            expectedNames.push_back("Authorization");
        }
        EXPECT_EQ(headerNames(request), expectedNames);
        EXPECT_EQ(header(request, "Content-Type"), QByteArray("multipart/form-data; boundary=") + boundary);
        EXPECT_EQ(header(request, "User-Agent"), QByteArray("ovdk-macos/1.0"));
        EXPECT_EQ(header(request, "Authorization"), c.authorization);
    }
}

TEST_F(DiagnoseUploadProtocolTest, BodyIsTheExactMultipartFormWithValuesAsTheyAre) {
    DiagnoseInputs report;
    report.platform = QStringLiteral("mac\r\nos \"quoted\"");
    report.appVersion = QStringLiteral("2.4.1\n\u00e9--x");
    http.enqueue(json(200, R"({"ticket_id":"T-1"})"));
    http.enqueue(json(200, R"({"ticket_id":"T-2"})"));

    ASSERT_TRUE(send(report).has_value());
    ASSERT_TRUE(send(report).has_value());

    ASSERT_EQ(http.requests().size(), 2u);
    const QByteArray boundary = boundaryOf(http.requests()[0]);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^----OVDK[0-9A-F]{32}$")).match(QString::fromLatin1(boundary)).hasMatch())
        << boundary.toStdString();
    EXPECT_NE(boundaryOf(http.requests()[1]), boundary) << "a fresh boundary for every send";

    QByteArray expected;
    expected += "--" + boundary + "\r\n";
    expected += "Content-Disposition: form-data; name=\"platform\"\r\n\r\n";
    expected += "mac\r\nos \"quoted\"\r\n";
    expected += "--" + boundary + "\r\n";
    expected += "Content-Disposition: form-data; name=\"client_version\"\r\n\r\n";
    expected += "2.4.1\n\xc3\xa9--x\r\n";
    expected += "--" + boundary + "\r\n";
    expected += "Content-Disposition: form-data; name=\"file\"; filename=\"diagnose.zip\"\r\n";
    expected += "Content-Type: application/zip\r\n\r\n";
    expected += zip;
    expected += "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(http.requests()[0].body, expected);
}

TEST_F(DiagnoseUploadProtocolTest, AppendMultipartFieldWritesOneTextPart) {
    QByteArray body = "existing";
    appendMultipartField(QStringLiteral("na\"me"), QStringLiteral("line1\r\nline2"), body, "B");
    EXPECT_EQ(body,
              QByteArray("existing--B\r\nContent-Disposition: form-data; name=\"na\"me\"\r\n\r\nline1\r\nline2\r\n"));
}

TEST_F(DiagnoseUploadProtocolTest, UploadPathIsAppendedToTheBaseURL) {
    const QString host = DiagnoseUploaderConfig::builtInBaseURL().host();
    const struct {
        QString base;
        QString expected;
    } cases[] = {
        {"https://" + host, "https://" + host + "/api/diagnose/upload"},
        {"https://" + host + "/", "https://" + host + "/api/diagnose/upload"},
        {"https://" + host + ":8443/support/v2/", "https://" + host + ":8443/support/v2/api/diagnose/upload"},
        {"https://" + host + "/support", "https://" + host + "/support/api/diagnose/upload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        config.baseURL = QUrl(c.base);
        http.enqueue(json(200, R"({"ticket_id":"T"})"));
        ASSERT_TRUE(send().has_value());
        EXPECT_EQ(http.requests().back().url, QUrl(c.expected));
    }
}

TEST_F(DiagnoseUploadProtocolTest, RequestLimitsFollowTheConfiguredTimeout) {
    const struct {
        double seconds;
        std::chrono::milliseconds idle;
        std::chrono::milliseconds total;
    } cases[] = {
        {60.0, 60s, 300s},
        {10.0, 10s, 50s},    // a shorter setting shortens the request's own limit
        {120.0, 60s, 600s},  // the request's own 60 s stands
        {0.0, 60s, 300s},    // not a usable setting
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        config.timeoutSeconds = c.seconds;
        http.enqueue(json(200, R"({"ticket_id":"T"})"));
        ASSERT_TRUE(send().has_value());
        EXPECT_EQ(http.requests().back().timeout, c.idle);
        EXPECT_EQ(http.requests().back().totalTimeout, c.total);
    }
}

TEST_F(DiagnoseUploadProtocolTest, AnswersBecomeAReceiptOrTheServiceError) {
    struct Case {
        const char* name;
        platform::HttpResult answer;
        std::optional<DiagnoseUploadReceipt> receipt;
        int code = 0;  // of the error
        QString description = {};
    };
    // The service's size when it gives one as an integer, else the ZIP's.
    const DiagnoseUploadReceipt zipSized{QStringLiteral("T-9"), zip.size()};
    const Case cases[] = {
        {"ticket and size", json(200, R"({"ticket_id":"T-9","size_bytes":77,"x":1})"),
         DiagnoseUploadReceipt{"T-9", 77}},
        {"ticket without size", json(200, R"({"ticket_id":"T-9"})"), zipSized},
        {"size as text", json(200, R"({"ticket_id":"T-9","size_bytes":"77"})"), zipSized},
        {"size with a fraction", json(200, R"({"ticket_id":"T-9","size_bytes":7.5})"), zipSized},
        {"size as a boolean", json(200, R"({"ticket_id":"T-9","size_bytes":true})"), zipSized},
        {"201 with a ticket", json(201, R"({"ticket_id":"T-9"})"), std::nullopt, 201, "HTTP 201"},
        {"ticket not a string", json(200, R"({"ticket_id":5})"), std::nullopt, 200, "HTTP 200"},
        {"detail preferred", json(400, R"({"detail":"bad zip","error":"other"})"), std::nullopt, 400, "bad zip"},
        {"error when detail is no text", json(400, R"({"detail":3,"error":"broken"})"), std::nullopt, 400, "broken"},
        {"neither", json(500, R"({"error":null})"), std::nullopt, 500, "HTTP 500"},
        {"HTML error page", json(502, "<html><body>Bad Gateway</body></html>"), std::nullopt, 502,
         "non-JSON response (HTTP 502)"},
        {"JSON array", json(200, R"([{"ticket_id":"T-9"}])"), std::nullopt, 200, "non-JSON response (HTTP 200)"},
        {"empty body", json(503, ""), std::nullopt, 503, "non-JSON response (HTTP 503)"},
        {"no HTTP status", json(0, R"({"ticket_id":"T-9"})"), std::nullopt, -1, "no http response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http.enqueue(c.answer);
        const SendResult result = send();
        if (c.receipt) {
            ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
            EXPECT_EQ(result->ticketID, c.receipt->ticketID);
            EXPECT_EQ(result->sizeBytes, c.receipt->sizeBytes);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, DiagnoseUploadError::Kind::service);
            EXPECT_EQ(result.error().code, c.code);
            EXPECT_EQ(result.error().description(), c.description);
        }
    }
    EXPECT_EQ(http.requests().size(), std::size(cases)) << "nothing retried";
}

TEST_F(DiagnoseUploadProtocolTest, TransportFailuresPassUnchanged) {
    for (const auto code : {platform::HttpError::Code::timedOut, platform::HttpError::Code::connectionFailed,
                            platform::HttpError::Code::cancelled}) {
        http.enqueue(FakeHttpTransport::failure(code));
        const SendResult result = send();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, DiagnoseUploadError::Kind::transport);
        EXPECT_EQ(result.error().transportError, platform::HttpError(code));
        EXPECT_EQ(result.error().description(), platform::describe(code));
    }
    EXPECT_EQ(http.requests().size(), 3u) << "no retry on transport errors";
}

TEST_F(DiagnoseUploadProtocolTest, AnswerLargerThanOneMebibyteIsAnError) {
    // The transport stops reading past the request's limit, as the real
    // client does; an answer within it is read whole.
    const auto answerOf = [](qsizetype padding) {
        return [padding](const platform::HttpRequest& request) -> platform::HttpResult {
            const QByteArray body = R"({"ticket_id":"T","pad":")" + QByteArray(padding, 'x') + "\"}";
            if (request.maxResponseBytes && body.size() > *request.maxResponseBytes) {
                return FakeHttpTransport::failure(platform::HttpError::Code::tooLarge);
            }
            return FakeHttpTransport::response(200, body);
        };
    };
    constexpr qsizetype mebibyte = 1024 * 1024;
    http.enqueue(answerOf(mebibyte));
    const SendResult oversized = send();
    ASSERT_FALSE(oversized.has_value());
    EXPECT_EQ(oversized.error().kind, DiagnoseUploadError::Kind::transport);
    ASSERT_TRUE(oversized.error().transportError);
    EXPECT_EQ(oversized.error().transportError->code, platform::HttpError::Code::tooLarge);
    EXPECT_EQ(http.requests().back().maxResponseBytes, std::optional<qint64>(mebibyte));

    http.enqueue(answerOf(mebibyte - 64));
    const SendResult fits = send();
    ASSERT_TRUE(fits.has_value());
    EXPECT_EQ(fits->ticketID, QStringLiteral("T"));
}

TEST_F(DiagnoseUploadProtocolTest, GuestUploadNeverAsksForOrSendsAToken) {
    http.holdAnswers = true;
    http.enqueue(json(200, R"({"ticket_id":"T-1"})"));
    auto uploader = makeUploader();
    const auto context = MyTicketsClient::currentSessionContext(provider);
    ASSERT_EQ(context, (MyTicketsClient::SessionContext{std::nullopt, 0}));
    auto sending = std::make_shared<std::optional<SendResult>>();
    auto runner = [](QCoro::Task<SendResult> task, std::shared_ptr<std::optional<SendResult>> out) -> QCoro::Task<> {
        out->emplace(co_await task);
    }(uploader->sendBundle(zip, defaultReport(), *context, 0), sending);
    ASSERT_TRUE(test::runEventLoopUntil([&] { return http.heldCount() == 1; }));

    // A sign-in completes while the guest's request is on its way.
    signIn();
    http.releaseHeld();
    ASSERT_TRUE(test::runEventLoopUntil([&] { return sending->has_value(); }));

    EXPECT_EQ(provider.validAccessTokenCalls, 0);
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(header(http.requests()[0], "Authorization"), std::nullopt);
    ASSERT_FALSE(sending->value().has_value());
    EXPECT_EQ(sending->value().error().kind, DiagnoseUploadError::Kind::cancelled) << "the session moved on";
}

TEST_F(DiagnoseUploadProtocolTest, GuestGetsNoRetryOn401) {
    const struct {
        const char* body;
        const char* description;
    } cases[] = {
        {R"({"detail":"sign in first","error":"x"})", "sign in first"},
        {R"({"error":"unauthorised"})", "unauthorised"},
        {"{}", "HTTP 401"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        http.enqueue(json(401, c.body));
        const SendResult result = send();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code, 401);
        EXPECT_EQ(result.error().description(), QString::fromUtf8(c.description));
    }
    EXPECT_EQ(http.requests().size(), 3u);
    EXPECT_TRUE(provider.refreshRequests.empty());
}

TEST_F(DiagnoseUploadProtocolTest, SignedInUploadSendsTheBearerToken) {
    signIn();
    http.enqueue(json(200, R"({"ticket_id":"T-1","size_bytes":5})"));

    const SendResult result = send();

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->ticketID, QStringLiteral("T-1"));
    ASSERT_EQ(http.requests().size(), 1u);
    EXPECT_EQ(header(http.requests()[0], "Authorization"), QByteArray("Bearer tok"));
    EXPECT_EQ(provider.validAccessTokenTimes, std::vector<QDateTime>{clock.currentDateTimeUtc()});
    EXPECT_TRUE(provider.refreshRequests.empty());
    EXPECT_TRUE(provider.invalidations.empty());
}

TEST_F(DiagnoseUploadProtocolTest, SignedInUploadRefusesUnsafeDestinationsAndForeignProfiles) {
    const QString host = DiagnoseUploaderConfig::builtInBaseURL().host();
    struct Case {
        const char* name;
        QString baseURL;
        std::optional<AccountProfile> profile;
        std::optional<QUrl> globalEndpoint;  // none: not deployed
        QString heldAuthority;
    };
    const QString authority = accountAuthority + "/";
    const AccountProfile global{accountA, QStringLiteral("global")};
    const Case cases[] = {
        {"home region cn", "https://" + host, AccountProfile{accountA, QStringLiteral("cn")}, QUrl(accountAuthority),
         authority},
        {"home region upper-case", "https://" + host, AccountProfile{accountA, QStringLiteral("GLOBAL")},
         QUrl(accountAuthority), authority},
        {"another account's profile", "https://" + host, AccountProfile{accountB, QStringLiteral("global")},
         QUrl(accountAuthority), authority},
        {"no profile", "https://" + host, std::nullopt, QUrl(accountAuthority), authority},
        {"another host", QStringLiteral("https://support.example.net"), global, QUrl(accountAuthority), authority},
        {"a host that ends like the built-in one", "https://evil" + host, global, QUrl(accountAuthority), authority},
        {"global endpoint not deployed", "https://" + host, global, std::nullopt, authority},
        {"session held for another endpoint", "https://" + host, global, QUrl(accountAuthority),
         QStringLiteral("https://account.cn.example.com/api")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.baseURL = QUrl(c.baseURL);
        profiles.setProfile(c.profile);
        resolver = AccountEndpointResolver(c.globalEndpoint.value_or(QUrl()), QUrl());
        FakeAccountTokenProvider freshProvider;
        provider = freshProvider;
        provider.signIn(QStringLiteral("tok"), accountA, c.heldAuthority);
        const std::size_t before = http.requests().size();

        const SendResult signedIn = send();

        ASSERT_FALSE(signedIn.has_value());
        EXPECT_EQ(signedIn.error().kind, DiagnoseUploadError::Kind::account);
        EXPECT_EQ(signedIn.error().accountError, AccountError(AccountError::regionMismatch));
        EXPECT_EQ(http.requests().size(), before) << "nothing sent";

        // The same setup as a guest: sent, without a token.
        provider.signOut();
        http.enqueue(json(200, R"({"ticket_id":"T-G"})"));
        const SendResult guest = send();
        EXPECT_TRUE(guest.has_value());
        ASSERT_EQ(http.requests().size(), before + 1);
        EXPECT_EQ(header(http.requests().back(), "Authorization"), std::nullopt);
    }
}

TEST_F(DiagnoseUploadProtocolTest, PlainHttpBaseURLIsRefusedForEveryone) {
    const QString host = DiagnoseUploaderConfig::builtInBaseURL().host();
    for (const QString& base :
         {"http://" + host, QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("ftp://") + host}) {
        for (const bool signedIn : {false, true}) {
            SCOPED_TRACE(base.toStdString() + (signedIn ? " signed in" : " guest"));
            FakeAccountTokenProvider freshProvider;
            provider = freshProvider;
            if (signedIn) {
                signIn();
            }
            config.baseURL = QUrl(base);

            const SendResult result = send();

            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, DiagnoseUploadError::Kind::service);
            EXPECT_EQ(result.error().description(), QStringLiteral("diagnostics upload needs an https address"));
            EXPECT_EQ(provider.validAccessTokenCalls, 0);
        }
    }
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(DiagnoseUploadProtocolTest, TokenThatIsNoLongerHeldCancelsTheSend) {
    // The held token had expired: the refresh hands out a new one that the
    // provider does not keep, so the answer is not the session's token.
    signIn();
    provider.expiresAt = clock.currentDateTimeUtc().addSecs(-1);
    provider.refreshResults.push_back(QStringLiteral("tok-new"));
    provider.installRefreshedTokens = false;

    const SendResult result = send();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().accountError, AccountError(AccountError::cancelled));
    EXPECT_TRUE(http.requests().empty());
}

TEST_F(DiagnoseUploadProtocolTest, ProviderFailuresInvalidateTheSessionOnlyForSessionEndingCases) {
    struct Case {
        const char* name;
        AccountError failure;
        std::optional<AccountError> reported;  // the invalidation's reason
    };
    const Case cases[] = {
        {"token inactive", AccountError::tokenInactive, AccountError(AccountError::reauthRequired)},
        {"region mismatch", AccountError::regionMismatch, AccountError(AccountError::regionMismatch)},
        {"reauth required", AccountError::reauthRequired, AccountError(AccountError::reauthRequired)},
        {"secure storage unavailable", AccountError::secureStorageUnavailable,
         AccountError(AccountError::secureStorageUnavailable)},
        {"token reused", AccountError::tokenReused, AccountError(AccountError::tokenReused)},
        {"network", AccountError::network, std::nullopt},
        {"rate limited", AccountError::rateLimited, std::nullopt},
        {"server error", AccountError::serverError(QStringLiteral("HTTP 500")), std::nullopt},
    };
    enum class Step { validToken, refreshAfter401 };
    for (const Step step : {Step::validToken, Step::refreshAfter401}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(step == Step::validToken ? "valid token: " : "refresh: ") + c.name);
            FakeAccountTokenProvider freshProvider;
            provider = freshProvider;
            signIn();
            const std::size_t before = http.requests().size();
            if (step == Step::validToken) {
                provider.validAccessTokenFailure = c.failure;
            } else {
                provider.refreshResults.push_back(std::unexpected(c.failure));
                http.enqueue(json(401, "{}"));
            }

            const SendResult result = send();

            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, DiagnoseUploadError::Kind::account);
            EXPECT_EQ(result.error().accountError, c.failure) << "the failure passes unchanged";
            if (c.reported) {
                ASSERT_EQ(provider.invalidations.size(), 1u);
                EXPECT_EQ(provider.invalidations[0].accountID, accountA);
                EXPECT_EQ(provider.invalidations[0].revision, provider.revision);
                EXPECT_EQ(provider.invalidations[0].reason, *c.reported);
            } else {
                EXPECT_TRUE(provider.invalidations.empty());
            }
            EXPECT_EQ(http.requests().size(), before + (step == Step::validToken ? 0 : 1));
        }
    }
}

TEST_F(DiagnoseUploadProtocolTest, A401IsRetriedOnceWithARefreshedToken) {
    struct Case {
        const char* name;
        QString heldToken;
        std::optional<QByteArray> firstAuthorization;
        platform::HttpResult secondAnswer;
        QString failure = {};  // the description; empty: accepted
        bool invalidated = false;
    };
    const QByteArray bearer = "Bearer tok";
    const platform::HttpResult accepted = json(200, R"({"ticket_id":"T-R","size_bytes":1})");
    const Case cases[] = {
        {"refresh, then accepted", QStringLiteral("tok"), bearer, accepted},
        {"empty token still refreshes", QString(), std::nullopt, accepted},
        {"refresh, then 401 again", QStringLiteral("tok"), bearer, json(401, R"({"detail":"token revoked"})"),
         "token revoked", true},
        {"refresh, then refused otherwise", QStringLiteral("tok"), bearer, json(403, R"({"error":"forbidden"})"),
         "forbidden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAccountTokenProvider freshProvider;
        provider = freshProvider;
        signIn(c.heldToken);
        provider.refreshResults.push_back(QStringLiteral("tok-2"));
        http.enqueue(json(401, R"({"detail":"expired"})"));
        http.enqueue(c.secondAnswer);
        const std::size_t before = http.requests().size();

        const SendResult result = send();

        ASSERT_EQ(http.requests().size(), before + 2);
        const auto& first = http.requests()[before];
        const auto& second = http.requests()[before + 1];
        EXPECT_EQ(header(first, "Authorization"), c.firstAuthorization);
        EXPECT_EQ(header(second, "Authorization"), QByteArray("Bearer tok-2"));
        EXPECT_EQ(second.body, first.body) << "the same bytes for the retry";
        EXPECT_EQ(provider.refreshRequests, std::vector<std::optional<QString>>{c.heldToken});
        EXPECT_EQ(result.has_value(), c.failure.isEmpty());
        if (!result) {
            EXPECT_EQ(result.error().description(), c.failure);
        }
        if (c.invalidated) {
            ASSERT_EQ(provider.invalidations.size(), 1u);
            EXPECT_EQ(provider.invalidations[0].accountID, accountA);
            EXPECT_EQ(provider.invalidations[0].revision, provider.revision);
            EXPECT_EQ(provider.invalidations[0].reason, AccountError(AccountError::reauthRequired));
        } else {
            EXPECT_TRUE(provider.invalidations.empty());
        }
    }
}

TEST_F(DiagnoseUploadProtocolTest, RetryNeedsTheRefreshedTokenToBeTheSessions) {
    signIn();
    provider.refreshResults.push_back(QStringLiteral("tok-2"));
    provider.installRefreshedTokens = false;
    http.enqueue(json(401, "{}"));

    const SendResult result = send();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().accountError, AccountError(AccountError::cancelled));
    EXPECT_EQ(http.requests().size(), 1u);
}

TEST_F(DiagnoseUploadProtocolTest, RetryChecksTheProfileAgain) {
    signIn();
    provider.refreshResults.push_back(QStringLiteral("tok-2"));
    // The profile changes to another region while the token is refreshed.
    provider.onRefresh = [this] { profiles.setProfile(AccountProfile{accountA, QStringLiteral("cn")}); };
    http.enqueue(json(401, "{}"));

    const SendResult result = send();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().accountError, AccountError(AccountError::regionMismatch));
    EXPECT_EQ(http.requests().size(), 1u);
}

TEST_F(DiagnoseUploadProtocolTest, StaleOperationSendsNothing) {
    auto uploader = makeUploader();
    const auto context = MyTicketsClient::currentSessionContext(provider);
    ASSERT_TRUE(context.has_value());
    uploader->cancel();  // generation 1: an operation of generation 0 is stale

    const auto result = test::runTask(uploader->sendBundle(zip, defaultReport(), *context, 0));

    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().kind, DiagnoseUploadError::Kind::cancelled);
    EXPECT_TRUE(http.requests().empty());
}

TEST(DiagnoseUploadError, DescriptionsNameTheFailure) {
    const auto account = [](AccountError error) {
        DiagnoseUploadError e;
        e.kind = DiagnoseUploadError::Kind::account;
        e.accountError = std::move(error);
        return e;
    };
    DiagnoseUploadError transport;
    transport.kind = DiagnoseUploadError::Kind::transport;
    transport.transportError = platform::HttpError(platform::HttpError::Code::tlsFailed);
    DiagnoseUploadError file;
    file.kind = DiagnoseUploadError::Kind::file;
    file.message = QStringLiteral("not found: /tmp/x");

    EXPECT_EQ(account(AccountError::regionMismatch).description(), QStringLiteral("AUTH_REGION_MISMATCH"));
    EXPECT_EQ(account(AccountError::cancelled).description(), QStringLiteral("CANCELLED"));
    EXPECT_EQ(account(AccountError::serverError(QStringLiteral("HTTP 503"))).description(), QStringLiteral("HTTP 503"));
    EXPECT_EQ(account(AccountError::unknown(QStringLiteral("keychain locked"))).description(),
              QStringLiteral("keychain locked"));
    EXPECT_EQ(transport.description(), QStringLiteral("TLS handshake failed"));
    EXPECT_EQ(file.description(), QStringLiteral("not found: /tmp/x"));
}

}  // namespace
