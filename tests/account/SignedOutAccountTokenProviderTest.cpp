#include "account/SignedOutAccountTokenProvider.h"
#include "support/FakeAccountTokenProvider.h"
#include "support/TaskRunner.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace framewell;

namespace {

TEST(SignedOutAccountTokenProvider, HoldsNothingAndCannotRefresh) {
    SignedOutAccountTokenProvider provider;
    EXPECT_EQ(provider.accessToken(), std::nullopt);
    EXPECT_EQ(provider.sessionRevision(), 0u);
    EXPECT_EQ(provider.currentSessionSnapshot(), std::nullopt);
    EXPECT_FALSE(provider.isCurrentToken(QString(), QString(), 0));
    EXPECT_FALSE(provider.isCurrentSession(QString(), 0));

    const auto token = test::runTask(provider.validAccessToken(QDateTime::currentDateTimeUtc()));
    ASSERT_TRUE(token.has_value());
    ASSERT_TRUE(token->has_value()) << "signed out is no error";
    EXPECT_EQ(**token, std::nullopt);

    const auto refreshed = test::runTask(provider.refreshAccessToken(QStringLiteral("old")));
    ASSERT_TRUE(refreshed.has_value());
    ASSERT_FALSE(refreshed->has_value());
    EXPECT_EQ(refreshed->error(), AccountError::reauthRequired);

    EXPECT_EQ(test::runTask(provider.notifySessionInvalidated(QStringLiteral("a"), 0, AccountError::reauthRequired)),
              false);
}

TEST(AccountTokenProvider, SharedIsTheStandInUntilReplaced) {
    EXPECT_EQ(AccountTokenProvider::shared().currentSessionSnapshot(), std::nullopt);

    test::FakeAccountTokenProvider fake;
    fake.signIn(QStringLiteral("tok"), QStringLiteral("6ba7b810-9dad-41d1-80b4-00c04fd430c8"));
    AccountTokenProvider* const previous = AccountTokenProvider::setShared(&fake);
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(&AccountTokenProvider::shared(), &fake);

    EXPECT_EQ(AccountTokenProvider::setShared(nullptr), &fake);
    EXPECT_NE(&AccountTokenProvider::shared(), &fake);
    EXPECT_EQ(AccountTokenProvider::shared().sessionRevision(), 0u);
}

}  // namespace
