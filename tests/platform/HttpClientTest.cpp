// HttpClient against a real server on the loopback interface. Every wait is
// bounded; the only real-time limit in here is the short transfer timeout of
// the silent-server test, and nothing asserts on how long anything took.
#include "platform/HttpClient.h"
#include "platform/ManualScheduler.h"
#include "platform/QtScheduler.h"
#include "support/FakeHttpTransport.h"
#include "support/LocalHttpServer.h"
#include "support/ScopedMainScheduler.h"
#include "support/TaskRunner.h"

#include <QHostAddress>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace framewell;
using namespace framewell::platform;
using namespace std::chrono_literals;
using test::LocalHttpServer;
using test::ScriptedHttpResponse;

namespace {

HttpRequest makeRequest(const QUrl& url, QByteArray method = "GET", QByteArray body = {}) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = url;
    request.body = std::move(body);
    request.timeout = 10s;
    return request;
}

HttpResult finish(QCoro::Task<HttpResult> task) {
    std::optional<HttpResult> result = test::runTask(std::move(task));
    if (!result) {
        ADD_FAILURE() << "the request did not finish";
        return std::unexpected(HttpError(HttpError::Code::network, QStringLiteral("unfinished")));
    }
    return std::move(*result);
}

QCoro::Task<> storeInto(QCoro::Task<HttpResult> send, std::shared_ptr<std::optional<HttpResult>> out) {
    out->emplace(co_await send);
}

// A send the test keeps running while it does other things.
struct InFlight {
    std::shared_ptr<std::optional<HttpResult>> slot = std::make_shared<std::optional<HttpResult>>();
    QCoro::Task<> task;
    bool finished() const { return slot->has_value(); }
    const HttpResult& result() const { return **slot; }
};

InFlight start(QCoro::Task<HttpResult> send) {
    InFlight inFlight;
    inFlight.task = storeInto(std::move(send), inFlight.slot);
    return inFlight;
}

std::optional<HttpError::Code> errorCode(const HttpResult& result) {
    if (result) {
        return std::nullopt;
    }
    return result.error().code;
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    HttpResult run(HttpRequest request, HttpCancelToken cancel = {}) {
        return finish(client.send(std::move(request), std::move(cancel)));
    }

    QtScheduler scheduler;
    test::ScopedMainScheduler mainScheduler{scheduler};
    LocalHttpServer server;
    HttpClient client;  // times its deadlines on Scheduler::main()
};

struct RoundTripCase {
    const char* method;
    QByteArray body;
    int status;
};

TEST_F(HttpClientTest, RoundTripCarriesMethodHeadersBodyAndAnyStatus) {
    const RoundTripCase cases[] = {
        {"GET", {}, 200},
        {"POST", "field=1&other=two", 201},
        {"PUT", QByteArray("line one\r\nline \"two\"") + '\0' + "three", 404},
        {"POST", "{\"x\":1}", 401},  // an answer, not an error: callers refresh and retry on it
        {"DELETE", {}, 500},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE((c.method + QByteArray(" ") + QByteArray::number(c.status)).toStdString());
        server.on("/echo", ScriptedHttpResponse::withStatus(c.status, "answer " + QByteArray::number(c.status),
                                                         {{"X-Reply", "yes"}, {"Content-Type", "text/plain"}}));
        const std::size_t before = server.requests().size();
        HttpRequest request = makeRequest(server.url(QStringLiteral("/echo?q=1")), c.method, c.body);
        request.headers = {{"X-First", "1"}, {"Content-Type", "application/octet-stream"}, {"X-Second", "two words"}};

        const HttpResult result = run(request);

        ASSERT_TRUE(result.has_value()) << result.error().description.toStdString();
        EXPECT_EQ(result->statusCode, c.status);
        EXPECT_EQ(result->header("x-reply"), QByteArray("yes"));
        EXPECT_EQ(result->body, "answer " + QByteArray::number(c.status));
        EXPECT_EQ(result->url, request.url);

        ASSERT_EQ(server.requests().size(), before + 1);
        const test::RecordedHttpRequest& seen = server.requests().back();
        EXPECT_EQ(seen.method, QByteArray(c.method));
        EXPECT_EQ(seen.target, "/echo?q=1");
        EXPECT_EQ(seen.body, c.body);
        EXPECT_EQ(seen.header("X-First"), QByteArray("1"));
        EXPECT_EQ(seen.header("X-Second"), QByteArray("two words"));
        // Caller headers keep their order.
        const auto position = [&](QByteArrayView name) {
            return std::find_if(seen.headers.begin(), seen.headers.end(),
                                [&](const HttpHeader& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
        };
        EXPECT_LT(position("X-First"), position("X-Second"));
    }
}

TEST_F(HttpClientTest, RedirectIsReturnedAsItIsUnlessFollowingIsAsked) {
    server.on("/start", ScriptedHttpResponse::redirect(302, "/final"));
    server.on("/final", ScriptedHttpResponse::ok("arrived"));

    const HttpResult refused = run(makeRequest(server.url(QStringLiteral("/start"))));
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->statusCode, 302);
    EXPECT_EQ(refused->header("Location"), QByteArray("/final"));
    EXPECT_EQ(refused->url, server.url(QStringLiteral("/start")));
    ASSERT_EQ(server.requests().size(), 1u);

    HttpRequest following = makeRequest(server.url(QStringLiteral("/start")), "POST", "payload");
    following.headers = {{"Content-Type", "text/plain"}};
    following.followRedirects = true;
    const HttpResult followed = run(following);
    ASSERT_TRUE(followed.has_value());
    EXPECT_EQ(followed->statusCode, 200);
    EXPECT_EQ(followed->body, "arrived");
    EXPECT_EQ(followed->url, server.url(QStringLiteral("/final")));
    ASSERT_EQ(server.requests().size(), 3u);
    // A POST answered with 302 continues as a GET without the body.
    EXPECT_EQ(server.requests()[2].path, "/final");
    EXPECT_EQ(server.requests()[2].method, "GET");
    EXPECT_TRUE(server.requests()[2].body.isEmpty());
}

TEST_F(HttpClientTest, FollowedRedirectToAnotherOriginDropsCredentials) {
    LocalHttpServer other;
    ASSERT_TRUE(other.isListening());
    other.on("/landing", ScriptedHttpResponse::ok("elsewhere"));
    server.on("/away", ScriptedHttpResponse::redirect(307, other.url(QStringLiteral("/landing")).toEncoded()));

    HttpRequest request = makeRequest(server.url(QStringLiteral("/away")));
    request.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "a=b"}, {"X-Trace", "7"}};
    request.followRedirects = true;
    const HttpResult result = run(request);

    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->body, "elsewhere");
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(other.requests()[0].header("Cookie"), std::nullopt);
    EXPECT_EQ(other.requests()[0].header("X-Trace"), QByteArray("7"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), QByteArray("Bearer secret"));
}

TEST_F(HttpClientTest, SilentServerTimesOut) {
    server.on("/silent", ScriptedHttpResponse::silent());
    HttpRequest request = makeRequest(server.url(QStringLiteral("/silent")));
    request.timeout = 200ms;

    EXPECT_EQ(errorCode(run(request)), HttpError::Code::timedOut);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, TransferTimeoutAloneEndsTheRequest) {
    // The overall deadline sits on virtual time that never moves, so only
    // Qt's transfer timeout can end this request.
    VirtualClock clock;
    ManualScheduler manual(clock);
    HttpClient virtualClient(&manual);
    server.on("/silent", ScriptedHttpResponse::silent());
    HttpRequest request = makeRequest(server.url(QStringLiteral("/silent")));
    request.timeout = 200ms;

    EXPECT_EQ(errorCode(finish(virtualClient.send(request))), HttpError::Code::timedOut);
}

TEST_F(HttpClientTest, OverallDeadlineRunsOnTheScheduler) {
    VirtualClock clock;
    ManualScheduler manual(clock);
    HttpClient virtualClient(&manual);
    server.on("/silent", ScriptedHttpResponse::silent());
    HttpRequest request = makeRequest(server.url(QStringLiteral("/silent")));
    request.timeout = 60s;     // Qt's transfer timeout stays far away
    request.totalTimeout = 5s;  // virtual

    const InFlight sending = start(virtualClient.send(request));
    ASSERT_TRUE(test::runEventLoopUntil([&] { return server.requests().size() == 1; }));

    manual.advance(4999ms);
    EXPECT_FALSE(sending.finished());
    manual.advance(1ms);
    ASSERT_TRUE(test::runEventLoopUntil([&] { return sending.finished(); }));
    EXPECT_EQ(errorCode(sending.result()), HttpError::Code::timedOut);
}

TEST_F(HttpClientTest, CancelEndsTheRequestInFlight) {
    server.on("/silent", ScriptedHttpResponse::silent());
    for (const bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "cancelled from another thread" : "cancelled on the main thread");
        const std::size_t before = server.requests().size();
        HttpCancelToken token;
        const InFlight sending = start(client.send(makeRequest(server.url(QStringLiteral("/silent"))), token));
        ASSERT_TRUE(test::runEventLoopUntil([&] { return server.requests().size() == before + 1; }));

        if (fromAnotherThread) {
            std::thread canceller([token] { token.cancel(); });
            canceller.join();
        } else {
            token.cancel();
        }
        ASSERT_TRUE(test::runEventLoopUntil([&] { return sending.finished(); }));
        EXPECT_EQ(errorCode(sending.result()), HttpError::Code::cancelled);
    }
}

TEST_F(HttpClientTest, CancelledTokenSendsNothing) {
    HttpCancelToken token;
    token.cancel();
    EXPECT_EQ(errorCode(run(makeRequest(server.url(QStringLiteral("/any"))), token)), HttpError::Code::cancelled);
    EXPECT_TRUE(server.requests().empty());
}

struct SizeCase {
    bool declareLength;
    qint64 bodySize;
    bool tooLarge;
};

TEST_F(HttpClientTest, ResponseOverTheLimitIsAbandoned) {
    constexpr qint64 limit = 64 * 1024;
    const SizeCase cases[] = {
        {true, limit, false},
        {true, limit + 1, true},
        {false, limit, false},      // no Content-Length: counted while reading
        {false, limit + 1, true},
        {false, 16 * limit, true},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "declared=" << c.declareLength << " size=" << c.bodySize);
        ScriptedHttpResponse big = ScriptedHttpResponse::ok(QByteArray(c.bodySize, 'x'));
        big.declareLength = c.declareLength;
        server.on("/big", big);
        HttpRequest request = makeRequest(server.url(QStringLiteral("/big")));
        request.maxResponseBytes = limit;

        const HttpResult result = run(request);

        if (c.tooLarge) {
            EXPECT_EQ(errorCode(result), HttpError::Code::tooLarge);
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().description.toStdString();
            EXPECT_EQ(result->body.size(), c.bodySize);
        }
    }
}

TEST_F(HttpClientTest, ClosedPortFailsToConnect) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();

    const HttpResult result = run(makeRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    EXPECT_EQ(errorCode(result), HttpError::Code::connectionFailed);
}

TEST_F(HttpClientTest, NothingIsRememberedBetweenRequests) {
    server.on("/session", ScriptedHttpResponse::ok("first", {{"Set-Cookie", "session=abc; Path=/"},
                                                              {"Cache-Control", "public, max-age=3600"}}));
    ASSERT_TRUE(run(makeRequest(server.url(QStringLiteral("/session")))).has_value());
    ASSERT_TRUE(run(makeRequest(server.url(QStringLiteral("/session")))).has_value());

    // Both reached the server (no cache) and neither carried the cookie.
    ASSERT_EQ(server.requests().size(), 2u);
    for (const auto& seen : server.requests()) {
        EXPECT_EQ(seen.header("Cookie"), std::nullopt);
    }
}

TEST_F(HttpClientTest, UntrustedCertificateFailsTheRequest) {
    LocalHttpServer tls(LocalHttpServer::Transport::selfSignedTls);
    ASSERT_TRUE(tls.isListening());
    tls.on("/", ScriptedHttpResponse::ok("should not be read"));

    const HttpResult result = run(makeRequest(tls.url(QStringLiteral("/"))));
    EXPECT_EQ(errorCode(result), HttpError::Code::tlsFailed);
    EXPECT_TRUE(tls.requests().empty());
}

TEST_F(HttpClientTest, RequestsThatCannotBeSentAreRefusedBeforeSending) {
    struct Case {
        const char* name;
        HttpRequest request;
        HttpError::Code expected;
    };
    const QUrl good = server.url(QStringLiteral("/"));
    HttpRequest badScheme = makeRequest(QUrl(QStringLiteral("ftp://127.0.0.1/file")));
    HttpRequest withUser = makeRequest(QUrl(QStringLiteral("http://user:pass@127.0.0.1:%1/").arg(server.port())));
    HttpRequest relative = makeRequest(QUrl(QStringLiteral("/only/a/path")));
    HttpRequest badMethod = makeRequest(good, "GE T");
    HttpRequest injected = makeRequest(good);
    injected.headers = {{"X-Note", "a\r\nX-Injected: 1"}};
    HttpRequest framing = makeRequest(good, "POST", "abc");
    framing.headers = {{"Content-Length", "1"}};
    const Case cases[] = {
        {"ftp scheme", badScheme, HttpError::Code::invalidUrl},
        {"user information", withUser, HttpError::Code::invalidUrl},
        {"relative URL", relative, HttpError::Code::invalidUrl},
        {"method with a space", badMethod, HttpError::Code::invalidRequest},
        {"line break in a header value", injected, HttpError::Code::invalidRequest},
        {"Content-Length from the caller", framing, HttpError::Code::invalidRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorCode(run(c.request)), c.expected);
    }
    EXPECT_TRUE(server.requests().empty());
}

QCoro::Task<HttpResult> sendThenDestroyClient(std::unique_ptr<HttpClient>& owner, HttpRequest request,
                                              HttpCancelToken cancel = {}) {
    HttpResult result = co_await owner->send(std::move(request), std::move(cancel));
    owner.reset();  // right away, as a caller that is done with it may
    co_return result;
}

TEST_F(HttpClientTest, CallerMayDestroyTheClientOnceTheResultArrives) {
    server.on("/ok", ScriptedHttpResponse::ok("fine"));
    auto owner = std::make_unique<HttpClient>();
    const HttpResult result = finish(sendThenDestroyClient(owner, makeRequest(server.url(QStringLiteral("/ok")))));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->body, "fine");
    EXPECT_EQ(owner, nullptr);
}

TEST_F(HttpClientTest, CallerMayDestroyTheClientOnceACancelArrives) {
    // The cancel aborts the reply from inside the token's cancel(); the
    // result must still reach the caller only after the reply is done.
    server.on("/silent", ScriptedHttpResponse::silent());
    auto owner = std::make_unique<HttpClient>();
    HttpCancelToken token;
    const InFlight sending =
        start(sendThenDestroyClient(owner, makeRequest(server.url(QStringLiteral("/silent"))), token));
    ASSERT_TRUE(test::runEventLoopUntil([&] { return server.requests().size() == 1; }));

    token.cancel();

    ASSERT_TRUE(test::runEventLoopUntil([&] { return sending.finished(); }));
    EXPECT_EQ(errorCode(sending.result()), HttpError::Code::cancelled);
    EXPECT_EQ(owner, nullptr);
}

TEST_F(HttpClientTest, DestroyingTheClientCancelsItsRequests) {
    server.on("/silent", ScriptedHttpResponse::silent());
    auto owner = std::make_unique<HttpClient>();
    const InFlight sending = start(owner->send(makeRequest(server.url(QStringLiteral("/silent")))));
    ASSERT_TRUE(test::runEventLoopUntil([&] { return server.requests().size() == 1; }));

    owner.reset();

    ASSERT_TRUE(test::runEventLoopUntil([&] { return sending.finished(); }));
    EXPECT_EQ(errorCode(sending.result()), HttpError::Code::cancelled);
}

// The scripted transport that higher code is tested with behaves like the
// client where it matters: answers in order, cancellation, and delivery of a
// held answer from the event loop.
TEST(FakeHttpTransport, AnswersInOrderAndRecordsRequests) {
    test::FakeHttpTransport transport;
    transport.enqueue(test::FakeHttpTransport::response(200, "one"));
    transport.enqueue([](const HttpRequest& request) -> HttpResult {
        return test::FakeHttpTransport::response(201, request.body);
    });

    const HttpResult first = finish(transport.send(makeRequest(QUrl(QStringLiteral("https://example.invalid/a")))));
    const HttpResult second =
        finish(transport.send(makeRequest(QUrl(QStringLiteral("https://example.invalid/b")), "POST", "echo")));
    const HttpResult third = finish(transport.send(makeRequest(QUrl(QStringLiteral("https://example.invalid/c")))));

    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->body, "one");
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->statusCode, 201);
    EXPECT_EQ(second->body, "echo");
    EXPECT_EQ(errorCode(third), HttpError::Code::network);  // nothing scripted
    ASSERT_EQ(transport.requests().size(), 3u);
    EXPECT_EQ(transport.requests()[1].method, "POST");
}

TEST(FakeHttpTransport, HeldAnswersWaitForReleaseOrCancel) {
    test::FakeHttpTransport transport;
    transport.holdAnswers = true;
    transport.enqueue(test::FakeHttpTransport::response(200, "released"));
    HttpCancelToken token;
    const InFlight cancelled =
        start(transport.send(makeRequest(QUrl(QStringLiteral("https://example.invalid/1"))), token));
    const InFlight released = start(transport.send(makeRequest(QUrl(QStringLiteral("https://example.invalid/2")))));
    EXPECT_EQ(transport.heldCount(), 2u);

    token.cancel();
    EXPECT_FALSE(cancelled.finished()) << "delivered from the event loop, not inside cancel()";
    ASSERT_TRUE(test::runEventLoopUntil([&] { return cancelled.finished(); }));
    EXPECT_EQ(errorCode(cancelled.result()), HttpError::Code::cancelled);
    EXPECT_FALSE(released.finished());

    transport.releaseHeld();
    ASSERT_TRUE(test::runEventLoopUntil([&] { return released.finished(); }));
    ASSERT_TRUE(released.result().has_value());
    EXPECT_EQ(released.result()->body, "released");
}

}  // namespace
