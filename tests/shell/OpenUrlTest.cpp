#include "shell/AppLifecycleTestFixture.h"

#include "account/ExternalBrowserOAuthBroker.h"

#include <QMainWindow>

using namespace std::chrono_literals;

namespace framewell::test {
namespace {

using Kind = OAuthCallbackResult::Kind;

TEST(OpenUrlParsing, OnlyTheSignInCallbackForTheExpectedStateCounts) {
    struct Case {
        const char* url;
        Kind kind;
        const char* code;
    };
    const Case cases[] = {
        {"ravikcapture://auth/callback?code=abc&state=s1", Kind::code, "abc"},
        {"RAVIKCAPTURE://AUTH/callback?state=s1&code=a%20b", Kind::code, "a b"},
        {"ravikcapture://auth/callback?state=s1", Kind::callbackWithoutCode, ""},
        {"ravikcapture://auth/callback?state=s1&code=", Kind::callbackWithoutCode, ""},
        {"ravikcapture://auth/callback?code=abc&state=other", Kind::notCallback, ""},
        {"ravikcapture://auth/callback?code=abc", Kind::notCallback, ""},
        {"ravikcapture://auth/Callback?code=abc&state=s1", Kind::notCallback, ""},
        {"ravik://auth/callback?code=abc&state=s1", Kind::notCallback, ""},
        {"https://auth/callback?code=abc&state=s1", Kind::notCallback, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const OAuthCallbackResult result =
            ExternalBrowserOAuthBroker::parseCallbackURL(QUrl(QString::fromLatin1(c.url)), QStringLiteral("s1"));
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.code, QString::fromLatin1(c.code));
    }
}

class OpenUrlTest : public AppLifecycleFixture {
protected:
    ~OpenUrlTest() override { ExternalBrowserOAuthBroker::shared().setStandInWaiting(std::nullopt); }
    ExternalBrowserOAuthBroker& broker = ExternalBrowserOAuthBroker::shared();
};

TEST_F(OpenUrlTest, FirstCallbackForTheWaitingSignInCompletesItAndLaterOnesAreIgnored) {
    const QUuid request = QUuid::createUuid();
    broker.setStandInWaiting(QStringLiteral("s1"), request);
    const std::size_t before = broker.standInCompletions().size();

    delegate->openURLs({QUrl(QStringLiteral("ravikcapture://auth/callback?code=x&state=wrong")),
                        QUrl(QStringLiteral("ravikcapture://auth/callback?code=good&state=s1")),
                        QUrl(QStringLiteral("ravikcapture://auth/callback?code=late&state=s1"))});

    ASSERT_EQ(broker.standInCompletions().size(), before + 1);
    EXPECT_EQ(broker.standInCompletions().back().result.code, QStringLiteral("good"));
    EXPECT_EQ(broker.standInCompletions().back().requestID, request);
}

TEST_F(OpenUrlTest, NothingHappensWhileNoBrowserSignInWaits) {
    broker.setStandInWaiting(std::nullopt);
    const std::size_t before = broker.standInCompletions().size();
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("main"));
    delegate->openURLs({QUrl(QStringLiteral("ravikcapture://auth/callback?code=good&state=s1"))});
    EXPECT_EQ(broker.standInCompletions().size(), before);
    EXPECT_FALSE(window->isVisible());  // not brought forward
}

TEST_F(OpenUrlTest, ActivationRequestOfALaterCopyRoutesItsURLsAndBringsTheWindowBack) {
    broker.setStandInWaiting(QStringLiteral("s1"));
    const std::size_t before = broker.standInCompletions().size();
    auto* window = new QMainWindow;
    window->setObjectName(QStringLiteral("main"));

    delegate->handleActivationRequest({QStringLiteral("ravikcapture://auth/callback?code=c&state=s1")});
    advance(0s);
    EXPECT_EQ(broker.standInCompletions().size(), before + 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(logText().contains(QStringLiteral("code=c")));
}

TEST_F(OpenUrlTest, ActivationChangesReachTelemetryOnlyInTheCopyThatStays) {
    delegate->applicationDidBecomeActive();
    delegate->applicationDidResignActive();
    EXPECT_EQ(foregroundBegins, 1);
    EXPECT_EQ(foregroundEnds, 1);
}

}  // namespace
}  // namespace framewell::test
