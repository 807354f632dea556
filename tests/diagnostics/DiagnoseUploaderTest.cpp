#include "diagnostics/DiagnoseUploader.h"

#include "account/AccountEndpointResolver.h"
#include "account/AccountProfileStore.h"
#include "support/FakeAccountTokenProvider.h"
#include "support/FakeHttpTransport.h"
#include "support/ScriptedDiagnoseBundle.h"
#include "support/TaskRunner.h"
#include "support/TempDir.h"

#include <QFile>

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace framewell;
using test::FakeAccountTokenProvider;
using test::FakeHttpTransport;
using test::ScriptedDiagnoseBundle;
using State = DiagnoseUploadState;

namespace {

const QString accountA = QStringLiteral("6ba7b810-9dad-41d1-80b4-00c04fd430c8");
const QString accountAuthority = QStringLiteral("https://account.example.com/api/");

State idle() {
    return State{};
}
State loading(double progress) {
    return State{State::Loading{progress}};
}
State success(const QString& ticket, qint64 size) {
    return State{State::Success{ticket, size}};
}
State failed(const QString& message, std::optional<QString> zip) {
    return State{State::Error{message, std::move(zip)}};
}

QByteArray answerJSON(const char* json) {
    return QByteArray(json);
}

// Lets a request finish even though its operation cancelled it: a reply that
// was already on its way when the user started another upload.
class CancelIgnoringTransport final : public platform::HttpTransport {
public:
    explicit CancelIgnoringTransport(platform::HttpTransport& inner) : inner_(inner) {}
    QCoro::Task<platform::HttpResult> send(platform::HttpRequest request, platform::HttpCancelToken) override {
        co_return co_await inner_.send(std::move(request), platform::HttpCancelToken());
    }

private:
    platform::HttpTransport& inner_;
};

// An upload started without waiting for it; `done` turns true when it ends.
struct Started {
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
    QCoro::Task<> runner;
};

QCoro::Task<> markDone(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await task;
    *done = true;
}

Started start(QCoro::Task<> task) {
    Started started;
    started.runner = markDone(std::move(task), started.done);
    return started;
}

class DiagnoseUploaderTest : public ::testing::Test {
protected:
    DiagnoseUploaderTest() {
        bundle->zipBytes = QByteArray(100, 'z');
        config.baseURL = DiagnoseUploaderConfig::builtInBaseURL();
        config.zipMaxBytes = 100;
        config.temporaryDirectory = dir.path();
        profiles.setProfile(AccountProfile{accountA, QStringLiteral("global")});
    }

    std::unique_ptr<DiagnoseUploader> makeUploader(platform::HttpTransport* transport = nullptr) {
        DiagnoseUploaderServices services;
        services.transport = transport != nullptr ? transport : &http;
        services.tokenProvider = &provider;
        services.profileStore = &profiles;
        services.endpointResolver = &resolver;
        services.clock = &clock;
        services.bundleBuilder = ScriptedDiagnoseBundle::builderFor(bundle);
        auto uploader = std::make_unique<DiagnoseUploader>(config, services);
        QObject::connect(uploader.get(), &DiagnoseUploader::changed, uploader.get(),
                         [this, u = uploader.get()] { states.push_back(u->state()); });
        return uploader;
    }

    void signIn() { provider.signIn(QStringLiteral("tok"), accountA, accountAuthority); }

    static DiagnoseInputs report() {
        DiagnoseInputs inputs;
        inputs.platform = QStringLiteral("macos");
        inputs.appVersion = QStringLiteral("2.4.1");
        return inputs;
    }

    QCoro::Task<> upload(DiagnoseUploader& uploader) { return uploader.upload(report(), QByteArray("log line\n")); }

    test::TempDir dir;
    platform::VirtualClock clock;
    FakeHttpTransport http;
    FakeAccountTokenProvider provider;
    AccountProfileStore profiles;
    AccountEndpointResolver resolver{QUrl(accountAuthority), QUrl()};
    std::shared_ptr<ScriptedDiagnoseBundle> bundle = std::make_shared<ScriptedDiagnoseBundle>(dir.path());
    DiagnoseUploaderConfig config;
    std::vector<State> states;
};

TEST_F(DiagnoseUploaderTest, AcceptedUploadPassesEveryMilestoneAndRemovesTheZip) {
    for (const bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn ? "signed in" : "guest");
        if (signedIn) {
            signIn();
        }
        states.clear();
        http.enqueue(FakeHttpTransport::response(200, answerJSON(R"({"ticket_id":"T-1","size_bytes":123})")));
        auto uploader = makeUploader();

        ASSERT_TRUE(test::runTask(upload(*uploader)));

        EXPECT_EQ(states, (std::vector<State>{loading(0.05), loading(0.2), loading(0.4), success("T-1", 123)}));
        ASSERT_FALSE(bundle->written().empty());
        EXPECT_FALSE(QFile::exists(bundle->written().back()));
        EXPECT_EQ(uploader->lastZipURL(), std::nullopt);
        ASSERT_FALSE(http.requests().empty());
        EXPECT_EQ(http.requests().back().body.count(bundle->zipBytes), 1);
    }
}

TEST_F(DiagnoseUploaderTest, FailuresEndInAnErrorWithTheZipThatWasBuilt) {
    DiagnoseUploadError buildFailure;
    buildFailure.kind = DiagnoseUploadError::Kind::file;
    buildFailure.message = QStringLiteral("permission denied: /tmp/ovdk-stage-X");

    struct Case {
        const char* name;
        qint64 zipSize;
        std::optional<DiagnoseUploadError> buildFailure;
        std::optional<platform::HttpResult> answer;
        // The last state; for the ZIP the message names, see zipInState.
        QString message;  // empty: success
        bool zipInState;
        std::size_t requests;
        bool zipKept;
    };
    const Case cases[] = {
        {"bundle build fails", 10, buildFailure, std::nullopt, buildFailure.message, false, 0, false},
        {"ZIP one byte over the limit", 101, std::nullopt, std::nullopt, "ZIP too large (101 > 100)", true, 0, true},
        {"ZIP of exactly the limit",
         100,
         std::nullopt,
         FakeHttpTransport::response(200, answerJSON(R"({"ticket_id":"T-2"})")),
         {},
         false,
         1,
         false},
        {"service refuses", 10, std::nullopt,
         FakeHttpTransport::response(413, answerJSON(R"({"detail":"bundle rejected"})")), "bundle rejected", true, 1,
         true},
        {"transport fails", 10, std::nullopt, FakeHttpTransport::failure(platform::HttpError::Code::timedOut),
         "timed out", true, 1, true},
        // Only the operation's own currency check means "cancelled by us";
        // a request that ends as cancelled by itself is a failure to show.
        {"transport cancels by itself", 10, std::nullopt,
         FakeHttpTransport::failure(platform::HttpError::Code::cancelled), "cancelled", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        states.clear();
        bundle->zipBytes = QByteArray(static_cast<qsizetype>(c.zipSize), 'z');
        bundle->failure = c.buildFailure;
        FakeHttpTransport transport;
        if (c.answer) {
            transport.enqueue(*c.answer);
        }
        auto uploader = makeUploader(&transport);

        ASSERT_TRUE(test::runTask(upload(*uploader)));

        const std::optional<QString> zip =
            c.buildFailure ? std::nullopt : std::optional<QString>(bundle->written().back());
        EXPECT_EQ(transport.requests().size(), c.requests);
        ASSERT_FALSE(states.empty());
        EXPECT_EQ(states.front(), loading(0.05));
        // The request is being sent only once the ZIP was read back and fits.
        EXPECT_EQ(std::find(states.begin(), states.end(), loading(0.4)) != states.end(), c.requests > 0);
        if (c.message.isEmpty()) {
            EXPECT_EQ(states.back(), success("T-2", c.zipSize));
        } else {
            EXPECT_EQ(states.back(), failed(c.message, c.zipInState ? zip : std::nullopt));
            EXPECT_EQ(uploader->lastZipURL(), c.zipInState ? zip : std::nullopt);
        }
        if (zip) {
            EXPECT_EQ(QFile::exists(*zip), c.zipKept);
        }
    }
}

TEST_F(DiagnoseUploaderTest, CancelAfterTheOutcomeReturnsToIdleAndForgetsTheZip) {
    struct Case {
        const char* name;
        platform::HttpResult answer;
        bool succeeds;
    };
    const Case cases[] = {
        {"after success", FakeHttpTransport::response(200, answerJSON(R"({"ticket_id":"T-3"})")), true},
        {"after error", FakeHttpTransport::response(500, answerJSON("{}")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        http.enqueue(c.answer);
        auto uploader = makeUploader();
        ASSERT_TRUE(test::runTask(upload(*uploader)));
        const QString zip = bundle->written().back();
        if (c.succeeds) {
            ASSERT_EQ(uploader->state(), success("T-3", 100));
        } else {
            ASSERT_EQ(uploader->state(), failed("HTTP 500", zip));
            ASSERT_EQ(uploader->lastZipURL(), zip);
        }
        states.clear();

        uploader->cancel();

        EXPECT_EQ(states, std::vector<State>{idle()});
        EXPECT_EQ(uploader->lastZipURL(), std::nullopt);
        // Nothing points at the ZIP any more: it leaves the private folder.
        EXPECT_FALSE(QFile::exists(zip));

        uploader->cancel();
        EXPECT_EQ(states.size(), 1u) << "no change, no signal";
    }
}

TEST_F(DiagnoseUploaderTest, UndeterminedSessionReturnsAtOnceWithoutAnOperation) {
    http.enqueue(FakeHttpTransport::response(500, answerJSON("{}")));
    auto uploader = makeUploader();
    ASSERT_TRUE(test::runTask(upload(*uploader)));
    ASSERT_TRUE(std::holds_alternative<State::Error>(uploader->state().value));
    states.clear();
    // A token without an account id: a session being set up.
    provider.token = QStringLiteral("tok");
    provider.accountID.reset();

    auto running = start(upload(*uploader));

    EXPECT_TRUE(*running.done) << "returns without suspending";
    EXPECT_EQ(states, std::vector<State>{idle()});
    EXPECT_EQ(bundle->calls(), 1);
    EXPECT_EQ(http.requests().size(), 1u);
}

TEST_F(DiagnoseUploaderTest, AStartedUploadSupersedesTheRunningOneForGood) {
    // The first operation's request still completes with an acceptance:
    // nothing of it may reach the state.
    CancelIgnoringTransport transport(http);
    http.holdAnswers = true;
    http.enqueue(FakeHttpTransport::response(200, answerJSON(R"({"ticket_id":"FIRST"})")));
    auto uploader = makeUploader(&transport);

    auto first = start(upload(*uploader));
    ASSERT_TRUE(test::runEventLoopUntil([&] { return http.heldCount() == 1; }));
    ASSERT_EQ(uploader->state(), loading(0.4));
    states.clear();

    http.holdAnswers = false;
    bundle->blocks = true;
    auto second = start(upload(*uploader));
    EXPECT_EQ(states, (std::vector<State>{idle(), loading(0.05)}));
    ASSERT_TRUE(test::runEventLoopUntil([&] { return bundle->calls() == 2; }));

    // The first request completes while the second builds its bundle.
    http.releaseHeld();
    ASSERT_TRUE(test::runEventLoopUntil([&] { return *first.done; }));
    EXPECT_EQ(states, (std::vector<State>{idle(), loading(0.05)}));

    http.enqueue(FakeHttpTransport::response(200, answerJSON(R"({"ticket_id":"SECOND"})")));
    bundle->release();
    ASSERT_TRUE(test::runEventLoopUntil([&] { return *second.done; }));
    EXPECT_EQ(states, (std::vector<State>{idle(), loading(0.05), loading(0.2), loading(0.4), success("SECOND", 100)}));
    // Neither run's ZIP stays behind: the first was superseded, the second accepted.
    for (const QString& zip : bundle->written()) {
        EXPECT_FALSE(QFile::exists(zip)) << zip.toStdString();
    }
}

TEST_F(DiagnoseUploaderTest, CancelDuringTheBuildLeavesTheStateAlone) {
    bundle->blocks = true;
    auto uploader = makeUploader();
    auto running = start(upload(*uploader));
    ASSERT_TRUE(test::runEventLoopUntil([&] { return bundle->calls() == 1; }));

    uploader->cancel();
    EXPECT_EQ(uploader->state(), idle());
    bundle->release();
    ASSERT_TRUE(test::runEventLoopUntil([&] { return *running.done; }));

    EXPECT_EQ(states, (std::vector<State>{loading(0.05), idle()}));
    EXPECT_EQ(uploader->lastZipURL(), std::nullopt);
    EXPECT_TRUE(http.requests().empty());
    // The bundle that was finished for nobody is removed.
    ASSERT_EQ(bundle->written().size(), 1u);
    EXPECT_FALSE(QFile::exists(bundle->written().front()));
}

TEST_F(DiagnoseUploaderTest, ANewRunRemovesTheZipOfTheRunItReplaces) {
    http.enqueue(FakeHttpTransport::response(500, answerJSON("{}")));
    auto uploader = makeUploader();
    ASSERT_TRUE(test::runTask(upload(*uploader)));
    const QString kept = bundle->written().back();
    ASSERT_EQ(uploader->state(), failed("HTTP 500", kept));
    ASSERT_TRUE(QFile::exists(kept)) << "offered to the user while the error shows";

    http.enqueue(FakeHttpTransport::response(500, answerJSON("{}")));
    ASSERT_TRUE(test::runTask(upload(*uploader)));
    const QString replacement = bundle->written().back();
    ASSERT_NE(replacement, kept);
    EXPECT_FALSE(QFile::exists(kept));
    EXPECT_TRUE(QFile::exists(replacement));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.zip")}, QDir::Files), QStringList{QFileInfo(replacement).fileName()});
}

TEST_F(DiagnoseUploaderTest, SessionChangeDuringTheOperationEndsIt) {
    enum class When { duringBuild, duringRequest };
    struct Case {
        const char* name;
        bool startSignedIn;
        When when;
        void (*change)(FakeAccountTokenProvider&);
        std::optional<platform::HttpResult> answer;  // for a change during the request
        State last;
        bool buildFails = false;
    };
    const auto signInB = [](FakeAccountTokenProvider& p) {
        p.signIn(QStringLiteral("tok-b"), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    };
    const auto signOut = [](FakeAccountTokenProvider& p) { p.signOut(); };
    const auto renew = [](FakeAccountTokenProvider& p) { ++p.revision; };
    const Case cases[] = {
        {"guest signs in while the bundle builds", false, When::duringBuild, signInB, std::nullopt, idle()},
        {"account signs out while the bundle builds", true, When::duringBuild, signOut, std::nullopt, idle()},
        {"session renewed while the bundle builds", true, When::duringBuild, renew, std::nullopt, idle()},
        {"guest signs in while the request runs", false, When::duringRequest, signInB,
         FakeHttpTransport::response(200, answerJSON(R"({"ticket_id":"T-4"})")), idle()},
        {"account signs out while the request runs", true, When::duringRequest, signOut,
         FakeHttpTransport::response(200, answerJSON(R"({"ticket_id":"T-4"})")), idle()},
        // A failure that belongs to a session that has ended is not shown;
        // the state stays where it was.
        {"request fails after the account signed out", true, When::duringRequest, signOut,
         FakeHttpTransport::failure(platform::HttpError::Code::connectionFailed), loading(0.4)},
        {"request fails after a guest signed in", false, When::duringRequest, signInB,
         FakeHttpTransport::failure(platform::HttpError::Code::timedOut), loading(0.4)},
        // An answer, even a refusal, passes the currency check first.
        {"service refuses after the account signed out", true, When::duringRequest, signOut,
         FakeHttpTransport::response(500, answerJSON("{}")), idle()},
        {"bundle build fails after the account signed out", true, When::duringBuild, signOut, std::nullopt,
         loading(0.05), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAccountTokenProvider freshProvider;
        provider = freshProvider;
        if (c.startSignedIn) {
            signIn();
        }
        states.clear();
        FakeHttpTransport transport;
        transport.holdAnswers = c.when == When::duringRequest;
        if (c.answer) {
            transport.enqueue(*c.answer);
        }
        bundle->blocks = c.when == When::duringBuild;
        bundle->failure.reset();
        if (c.buildFails) {
            bundle->failure =
                DiagnoseUploadError{DiagnoseUploadError::Kind::file, 0, QStringLiteral("disk full"), {}, {}};
        }
        auto uploader = makeUploader(&transport);

        const int callsBefore = bundle->calls();
        auto running = start(upload(*uploader));
        if (c.when == When::duringBuild) {
            ASSERT_TRUE(test::runEventLoopUntil([&] { return bundle->calls() == callsBefore + 1; }));
            c.change(provider);
            bundle->release();
        } else {
            ASSERT_TRUE(test::runEventLoopUntil([&] { return transport.heldCount() == 1; }));
            c.change(provider);
            transport.releaseHeld();
        }
        ASSERT_TRUE(test::runEventLoopUntil([&] { return *running.done; }));

        EXPECT_EQ(uploader->state(), c.last);
        EXPECT_EQ(transport.requests().size(), (c.when == When::duringRequest ? 1u : 0u));
    }
}

TEST_F(DiagnoseUploaderTest, DestroyingTheUploaderWhileItWaitsIsSafe) {
    enum class When { duringBuild, duringRequest };
    for (const When when : {When::duringBuild, When::duringRequest}) {
        SCOPED_TRACE(when == When::duringBuild ? "during the build" : "during the request");
        FakeHttpTransport transport;
        transport.holdAnswers = when == When::duringRequest;
        transport.enqueue(FakeHttpTransport::response(200, answerJSON(R"({"ticket_id":"T-5"})")));
        bundle->blocks = when == When::duringBuild;
        const int callsBefore = bundle->calls();
        auto uploader = makeUploader(&transport);

        auto running = start(upload(*uploader));
        if (when == When::duringBuild) {
            ASSERT_TRUE(test::runEventLoopUntil([&] { return bundle->calls() == callsBefore + 1; }));
        } else {
            ASSERT_TRUE(test::runEventLoopUntil([&] { return transport.heldCount() == 1; }));
        }

        uploader.reset();
        if (when == When::duringBuild) {
            bundle->release();
        }

        ASSERT_TRUE(test::runEventLoopUntil([&] { return *running.done; }));
        EXPECT_EQ(transport.heldCount(), 0u) << "the request in flight was cancelled";
        EXPECT_EQ(transport.requests().size(), (when == When::duringRequest ? 1u : 0u));
        bundle->blocks = false;
    }
}

}  // namespace
