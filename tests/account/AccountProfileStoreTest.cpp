#include "account/AccountProfileStore.h"
#include "account/AccountRegion.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace framewell;

namespace {

TEST(AccountProfileStore, EveryAssignmentNotifiesEvenWhenUnchanged) {
    AccountProfileStore store;
    QSignalSpy changed(&store, &AccountProfileStore::changed);
    EXPECT_FALSE(store.isSignedIn());

    const AccountProfile profile{QStringLiteral("6ba7b810-9dad-41d1-80b4-00c04fd430c8"), QStringLiteral("global")};
    store.setProfile(profile);
    store.setProfile(profile);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(store.isSignedIn());
    EXPECT_EQ(store.profile(), profile);

    store.setProfile(std::nullopt);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_FALSE(store.isSignedIn());
}

TEST(AccountRegion, RawValuesAreExactAndCaseSensitive) {
    EXPECT_EQ(rawValue(AccountRegion::global), QStringLiteral("global"));
    EXPECT_EQ(rawValue(AccountRegion::cn), QStringLiteral("cn"));
    EXPECT_EQ(fromRawValue<AccountRegion>(u"cn"), AccountRegion::cn);
    EXPECT_EQ(fromRawValue<AccountRegion>(u"global"), AccountRegion::global);
    EXPECT_EQ(fromRawValue<AccountRegion>(u"Global"), std::nullopt);
    EXPECT_EQ(fromRawValue<AccountRegion>(u"CN"), std::nullopt);
}

}  // namespace
