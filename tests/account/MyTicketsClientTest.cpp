#include "account/MyTicketsClient.h"
#include "support/FakeAccountTokenProvider.h"

#include <gtest/gtest.h>

#include <ostream>

namespace framewell {
// Readable failures for contexts.
static void PrintTo(const MyTicketsClient::SessionContext& context, std::ostream* out) {
    *out << "{account=" << (context.accountID ? context.accountID->toStdString() : std::string("guest"))
         << " revision=" << context.revision << '}';
}
}  // namespace framewell

using namespace framewell;
using test::FakeAccountTokenProvider;
using SessionContext = MyTicketsClient::SessionContext;

namespace {

const QString accountA = QStringLiteral("6ba7b810-9dad-41d1-80b4-00c04fd430c8");
const QString accountB = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

struct ContextCase {
    const char* name;
    std::optional<QString> token;
    std::optional<QString> accountID;
    quint64 revision;
    std::deque<quint64> revisionReads;  // successive reads that differ from `revision`
    std::optional<SessionContext> expected;
};

TEST(MyTicketsClient, CurrentSessionContextFollowsTheHeldSession) {
    const ContextCase cases[] = {
        {"signed in", QStringLiteral("tok"), accountA, 4, {}, SessionContext{accountA, 4}},
        {"signed in with an empty token", QString(), accountA, 4, {}, SessionContext{accountA, 4}},
        {"upper-case account id", QStringLiteral("tok"), accountA.toUpper(), 4, {}, std::nullopt},
        {"account id in braces", QStringLiteral("tok"), "{" + accountA + "}", 4, {}, std::nullopt},
        {"account id with a trailing space", QStringLiteral("tok"), accountA + " ", 4, {}, std::nullopt},
        {"account id without hyphens", QStringLiteral("tok"), QString(accountA).remove('-'), 4, {}, std::nullopt},
        {"account id not a uuid", QStringLiteral("tok"), QStringLiteral("user-42"), 4, {}, std::nullopt},
        {"token without an account id", QStringLiteral("tok"), std::nullopt, 4, {}, std::nullopt},
        {"guest, revision stable", std::nullopt, std::nullopt, 7, {}, SessionContext{std::nullopt, 7}},
        {"guest never signed in", std::nullopt, std::nullopt, 0, {}, SessionContext{std::nullopt, 0}},
        {"account id left without a token", std::nullopt, accountA, 7, {}, SessionContext{std::nullopt, 7}},
        {"revision moves between the reads", std::nullopt, std::nullopt, 8, {7}, std::nullopt},
    };
    for (const ContextCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAccountTokenProvider provider;
        provider.token = c.token;
        provider.accountID = c.accountID;
        provider.revision = c.revision;
        provider.revisionReads = c.revisionReads;
        EXPECT_EQ(MyTicketsClient::currentSessionContext(provider), c.expected);
    }
}

TEST(MyTicketsClient, IsSessionCurrentComparesAccountAndRevision) {
    struct Case {
        const char* name;
        SessionContext context;
        bool signedIn;  // else guest
        QString heldAccount;
        quint64 heldRevision;
        bool expected;
    };
    // Made before the table: a throwing call between its members' constructions
    // makes GCC 12 warn in Release builds (falsely) that an optional may be
    // used uninitialized.
    const QString upperA = accountA.toUpper();
    const Case cases[] = {
        {"same account, same revision", {accountA, 3}, true, accountA, 3, true},
        {"same account, session renewed", {accountA, 3}, true, accountA, 4, false},
        {"another account", {accountA, 3}, true, accountB, 3, false},
        {"signed out since", {accountA, 3}, false, {}, 3, false},
        {"guest, same revision", {std::nullopt, 5}, false, {}, 5, true},
        {"guest, revision moved", {std::nullopt, 5}, false, {}, 6, false},
        {"guest, signed in since", {std::nullopt, 5}, true, accountA, 5, false},
        {"held account not canonical", {upperA, 3}, true, upperA, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAccountTokenProvider provider;
        if (c.signedIn) {
            provider.token = QStringLiteral("tok");
            provider.accountID = c.heldAccount;
        }
        provider.revision = c.heldRevision;
        EXPECT_EQ(MyTicketsClient::isSessionCurrent(c.context, provider), c.expected);
    }
}

TEST(MyTicketsClient, UndeterminedContextIsNeverCurrent) {
    FakeAccountTokenProvider provider;
    provider.token = QStringLiteral("tok");  // a token whose account is not known yet
    provider.revision = 2;
    EXPECT_FALSE(MyTicketsClient::isSessionCurrent(SessionContext{std::nullopt, 2}, provider));
    EXPECT_FALSE(MyTicketsClient::isSessionCurrent(SessionContext{accountA, 2}, provider));
}

TEST(MyTicketsClient, ReadsTheSharedProviderByDefault) {
    // The stand-in is always signed out at revision 0.
    EXPECT_EQ(MyTicketsClient::currentSessionContext(), (SessionContext{std::nullopt, 0}));

    FakeAccountTokenProvider provider;
    provider.signIn(QStringLiteral("tok"), accountB);
    {
        test::ScopedSharedAccountTokenProvider installed(provider);
        EXPECT_EQ(MyTicketsClient::currentSessionContext(), (SessionContext{accountB, 1}));
        EXPECT_TRUE(MyTicketsClient::isSessionCurrent(SessionContext{accountB, 1}));
    }
    EXPECT_EQ(MyTicketsClient::currentSessionContext(), (SessionContext{std::nullopt, 0}));
}

}  // namespace
