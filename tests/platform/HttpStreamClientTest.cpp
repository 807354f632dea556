// HttpStreamClient against a real server on the loopback interface. Every
// wait is bounded; nothing asserts on how long anything took.
#include "platform/HttpStreamClient.h"
#include "support/LocalHttpServer.h"
#include "support/SelfSignedIdentity.h"
#include "support/TaskRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

using namespace framewell;
using namespace framewell::platform;
using namespace std::chrono_literals;
using test::LocalHttpServer;
using test::ScriptedHttpResponse;

namespace {

// What the handlers saw; they run on the exchange's thread.
struct Seen {
    std::mutex mutex;
    std::optional<HttpResponseHead> head;
    std::vector<QByteArray> chunks;

    QByteArray body() {
        const std::lock_guard lock(mutex);
        QByteArray all;
        for (const QByteArray& chunk : chunks) {
            all += chunk;
        }
        return all;
    }
};

HttpStreamHandler recordingInto(const std::shared_ptr<Seen>& seen, bool acceptHead = true) {
    HttpStreamHandler handler;
    handler.head = [seen, acceptHead](const HttpResponseHead& head) {
        const std::lock_guard lock(seen->mutex);
        seen->head = head;
        return acceptHead;
    };
    handler.chunk = [seen](QByteArrayView chunk) {
        const std::lock_guard lock(seen->mutex);
        seen->chunks.emplace_back(chunk.toByteArray());
        return true;
    };
    return handler;
}

HttpStreamRequest requestFor(const QUrl& url) {
    HttpStreamRequest request;
    request.url = url;
    request.headers = {{"Accept", "application/octet-stream"}};
    request.idleTimeout = 10s;
    request.totalTimeout = 10s;
    request.chunkBytes = 1000;
    return request;
}

HttpStreamResult run(const HttpStreamClient& client, HttpStreamRequest request, HttpStreamHandler handler,
                     HttpCancelToken cancel = {}) {
    std::optional<HttpStreamResult> result = test::runTask(client.get(std::move(request), std::move(handler), cancel));
    if (!result) {
        ADD_FAILURE() << "the exchange did not end";
        return std::unexpected(HttpError(HttpError::Code::network, QStringLiteral("unfinished")));
    }
    return *result;
}

std::optional<HttpError::Code> errorCode(const HttpStreamResult& result) {
    return result ? std::nullopt : std::optional(result.error().code);
}

class HttpStreamClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    LocalHttpServer server;
    HttpStreamClient client;
};

struct BodyCase {
    const char* name;
    qsizetype size;
    bool declareLength;
};

TEST_F(HttpStreamClientTest, BodyArrivesInCappedPiecesAfterItsHead) {
    const BodyCase cases[] = {
        {"declared", 25'000, true},
        {"until the connection closes", 25'000, false},
        {"empty", 0, true},
    };
    for (const BodyCase& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray body(c.size, Qt::Uninitialized);
        for (qsizetype i = 0; i < body.size(); ++i) {
            body[i] = static_cast<char>(i * 7);
        }
        ScriptedHttpResponse response = ScriptedHttpResponse::ok(body, {{"Set-Cookie", "session=abc"}});
        response.declareLength = c.declareLength;
        server.on("/body", response);
        auto seen = std::make_shared<Seen>();

        const HttpStreamResult result = run(client, requestFor(server.url(QStringLiteral("/body"))), recordingInto(seen));

        ASSERT_EQ(result, HttpStreamResult(HttpStreamEnd::complete)) << result.error().description.toStdString();
        ASSERT_TRUE(seen->head);
        EXPECT_EQ(seen->head->statusCode, 200);
        EXPECT_EQ(seen->head->declaredLength, c.declareLength ? c.size : -1);
        EXPECT_EQ(seen->head->url, server.url(QStringLiteral("/body")));
        EXPECT_EQ(seen->body(), body);
        for (const QByteArray& chunk : seen->chunks) {
            EXPECT_LE(chunk.size(), 1000);
        }
    }
    // Every request asked for the bytes as they are and carried no cookie.
    ASSERT_EQ(server.requests().size(), 3u);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("Accept-Encoding"), QByteArray("identity"));
        EXPECT_EQ(request.header("Accept"), QByteArray("application/octet-stream"));
        EXPECT_EQ(request.header("Cookie"), std::nullopt);
    }
}

TEST_F(HttpStreamClientTest, RedirectIsTheAnswerAndItsTargetIsNeverAsked) {
    server.on("/moved", ScriptedHttpResponse::redirect(301, server.url(QStringLiteral("/target")).toEncoded()));
    server.on("/target", ScriptedHttpResponse::ok("target"));
    auto seen = std::make_shared<Seen>();

    EXPECT_EQ(run(client, requestFor(server.url(QStringLiteral("/moved"))), recordingInto(seen)),
              HttpStreamResult(HttpStreamEnd::complete));

    ASSERT_TRUE(seen->head);
    EXPECT_EQ(seen->head->statusCode, 301);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].path, QByteArray("/moved"));
}

TEST_F(HttpStreamClientTest, HandlerOrBodyDeadlineEndsTheExchange) {
    server.on("/body", ScriptedHttpResponse::ok(QByteArray(5000, 'x')));
    server.on("/empty", ScriptedHttpResponse::ok({}));
    struct Case {
        const char* name;
        const char* path;
        bool acceptHead;
        std::chrono::milliseconds bodyDeadline;
        HttpStreamEnd end;
    };
    const Case cases[] = {
        {"head refused", "/body", false, 10s, HttpStreamEnd::stopped},
        // A deadline already passed when the head is accepted: any byte of
        // the body arrives at or after it; an empty body has none.
        {"body after the deadline", "/body", true, 0ms, HttpStreamEnd::bodyDeadlinePassed},
        {"empty body, deadline passed", "/empty", true, 0ms, HttpStreamEnd::complete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpStreamRequest request = requestFor(server.url(QString::fromLatin1(c.path)));
        request.bodyDeadline = c.bodyDeadline;
        auto seen = std::make_shared<Seen>();
        EXPECT_EQ(run(client, request, recordingInto(seen, c.acceptHead)), HttpStreamResult(c.end));
        EXPECT_TRUE(seen->chunks.empty());
    }
}

TEST_F(HttpStreamClientTest, FailuresOfTheTransportAreErrors) {
    server.on("/silent", ScriptedHttpResponse::silent());
    HttpStreamRequest silent = requestFor(server.url(QStringLiteral("/silent")));
    silent.idleTimeout = 10s;
    silent.totalTimeout = 200ms;
    EXPECT_EQ(errorCode(run(client, silent, recordingInto(std::make_shared<Seen>()))), HttpError::Code::timedOut);

    HttpCancelToken cancelled;
    cancelled.cancel();
    EXPECT_EQ(errorCode(run(client, requestFor(server.url(QStringLiteral("/silent"))),
                            recordingInto(std::make_shared<Seen>()), cancelled)),
              HttpError::Code::cancelled);

    HttpCancelToken later;
    auto seen = std::make_shared<Seen>();
    auto task = client.get(requestFor(server.url(QStringLiteral("/silent"))), recordingInto(seen), later);
    ASSERT_TRUE(test::runEventLoopUntil([&] { return server.requests().size() == 2; }));
    later.cancel();
    const auto ended = test::runTask(std::move(task));
    ASSERT_TRUE(ended);
    EXPECT_EQ(errorCode(*ended), HttpError::Code::cancelled);

    HttpStreamRequest ownEncoding = requestFor(server.url(QStringLiteral("/silent")));
    ownEncoding.headers.emplace_back("Accept-Encoding", "gzip");
    EXPECT_EQ(errorCode(run(client, ownEncoding, {})), HttpError::Code::invalidRequest);
    EXPECT_EQ(errorCode(run(client, requestFor(QUrl(QStringLiteral("https://user@localhost/"))), {})),
              HttpError::Code::invalidUrl);
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpStreamClientTest, ServerCertificateIsTrustedOnlyWhenGivenAsAnExtraAuthority) {
    LocalHttpServer tls(LocalHttpServer::Transport::selfSignedTls);
    ASSERT_TRUE(tls.isListening());
    ASSERT_TRUE(test::SelfSignedIdentity::localhost().isValid());
    tls.on("/", ScriptedHttpResponse::ok("trusted"));

    EXPECT_EQ(errorCode(run(client, requestFor(tls.url(QStringLiteral("/"))), recordingInto(std::make_shared<Seen>()))),
              HttpError::Code::tlsFailed);
    EXPECT_TRUE(tls.requests().empty());

    const HttpStreamClient trusting({test::SelfSignedIdentity::localhost().certificate});
    auto seen = std::make_shared<Seen>();
    EXPECT_EQ(run(trusting, requestFor(tls.url(QStringLiteral("/"))), recordingInto(seen)),
              HttpStreamResult(HttpStreamEnd::complete));
    EXPECT_EQ(seen->body(), QByteArray("trusted"));
}

}  // namespace
