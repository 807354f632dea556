// The catalog repository against a fake service, disk cache and clock: what
// it accepts, what it refuses as a step backwards, and what it carries over.
#include "LUTOnlineCatalogTestWorld.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

using namespace std::chrono_literals;
using Case = LUTOnlineCatalogError::Case;
using test::catalogCase;
using test::catalogInvalid;
using test::CatalogEdition;
using test::CatalogTestLook;
using test::refusalOf;
using test::revocation;
using test::runTask;

class LUTOnlineCatalogRepositoryTest : public test::CatalogRepositoryFixture {
protected:
    CatalogEdition edition(qint64 revision, QJsonArray revocations = {}) const {
        CatalogEdition edition;
        edition.revision = revision;
        edition.assets = QJsonArray{warm_.json()};
        edition.revocations = std::move(revocations);
        return edition;
    }

    CatalogTestLook warm_ = CatalogTestLook::make(QStringLiteral("look.warm"), 1);
};

TEST_F(LUTOnlineCatalogRepositoryTest, FirstRefreshStoresTheCatalogAsFetched) {
    const auto refreshed = publishAndRefresh(edition(7));
    ASSERT_TRUE(refreshed && refreshed->value);
    EXPECT_EQ(refreshed->value->payload.catalogRevision, 7);
    ASSERT_EQ(refreshed->value->assets.size(), 1U);
    EXPECT_EQ(world_.requested, (QList<QUrl>{test::catalogTestEnvelopeURL, refreshed->value->payload.manifestURL}));

    const auto stored = world_.stored();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->envelope, world_.published[test::catalogTestEnvelopeURL]);
    EXPECT_EQ(stored->manifest, world_.published[refreshed->value->payload.manifestURL]);
    EXPECT_EQ(stored->acceptedAt, world_.clock.wallNow());
    EXPECT_EQ(stored->previewsByAssetID, (QMap<QString, QByteArray>()));
    EXPECT_TRUE(stored->canonicalByAssetID.isEmpty());

    const auto assets = runTask(repository_->cachedAssets());
    ASSERT_TRUE(assets && assets->value);
    ASSERT_EQ(assets->value->size(), 1U);
    EXPECT_EQ(assets->value->front().assetId, "look.warm");
}

TEST_F(LUTOnlineCatalogRepositoryTest, RefusesEveryStepBackwardsAndWritesNothing) {
    struct Step {
        const char* what;
        CatalogEdition next;
        std::optional<LUTOnlineCatalogError> expected;
    };
    CatalogEdition otherManifest = edition(7, {test::revocation("look.old", 2), test::revocation("look.old", 3)});
    otherManifest.assets = QJsonArray{CatalogTestLook::make("look.other", 2).json()};
    const std::vector<Step> steps{
        {"same revision, same manifest", edition(7, {revocation("look.old", 2), revocation("look.old", 3)}),
         std::nullopt},
        {"same revision, other manifest", otherManifest, catalogCase(Case::equivocation)},
        {"lower revision", edition(6, {revocation("look.old", 2), revocation("look.old", 3)}),
         catalogCase(Case::rollback)},
        {"revocations {2,3} to {3}", edition(8, {revocation("look.old", 3)}),
         catalogCase(Case::revokedRevisionRemoved)},
        {"revocations {2,3} to {2,3,4}",
         edition(8, {revocation("look.old", 2), revocation("look.old", 3), revocation("look.old", 4)}), std::nullopt},
    };
    for (const Step& step : steps) {
        world_.storedBytes.reset();
        ASSERT_TRUE(publishAndRefresh(edition(7, {revocation("look.old", 2), revocation("look.old", 3)}))->value);
        const QByteArray before = *world_.storedBytes;
        world_.clock.advance(1min);

        const auto refreshed = publishAndRefresh(step.next);
        ASSERT_TRUE(refreshed) << step.what;
        EXPECT_EQ(refusalOf(refreshed), step.expected) << step.what;
        EXPECT_EQ(refreshed->value.has_value(), !step.expected.has_value()) << step.what;
        if (step.expected) {
            EXPECT_EQ(*world_.storedBytes, before) << step.what;
        } else {
            EXPECT_EQ(world_.stored()->acceptedAt, world_.clock.wallNow()) << step.what;
        }
    }
}

TEST_F(LUTOnlineCatalogRepositoryTest, AClockSetBackBlocksUntilItPassesTheAcceptanceAgain) {
    ASSERT_TRUE(publishAndRefresh(edition(7))->value);
    const platform::WallTime acceptedAt = world_.stored()->acceptedAt;

    world_.clock.setWallTime(acceptedAt - 1s);
    EXPECT_EQ(refusalOf(runTask(repository_->refresh())), catalogInvalid("clock rollback"));
    EXPECT_EQ(refusalOf(runTask(repository_->cachedAssets())), catalogInvalid("clock rollback"));
    EXPECT_EQ(refusalOf(runTask(repository_->previewData("look.warm"))), catalogInvalid("clock rollback"));

    world_.clock.setWallTime(acceptedAt + 1s);
    EXPECT_TRUE(runTask(repository_->refresh())->value);
}

TEST_F(LUTOnlineCatalogRepositoryTest, AClockSetBackDuringTheDownloadsFailsTheRefresh) {
    world_.afterGet = [this](const QUrl& url) {
        if (url != test::catalogTestEnvelopeURL) {
            world_.clock.setWallTime(world_.clock.wallNow() - 1s);
        }
    };
    EXPECT_EQ(refusalOf(publishAndRefresh(edition(7))), catalogInvalid("clock rollback"));
    EXPECT_FALSE(world_.storedBytes);
}

TEST_F(LUTOnlineCatalogRepositoryTest, ARecordThatNoLongerVerifiesIsReplacedButStillBoundsTheRevision) {
    ASSERT_TRUE(publishAndRefresh(edition(7))->value);
    const QByteArray before = *world_.storedBytes;
    const platform::WallTime acceptedAt = world_.stored()->acceptedAt;
    // The key that signed the stored record is no longer trusted.
    const test::CatalogSigner rotated(*openssl_, QStringLiteral("rotated"));
    const auto repository = makeRepository(policyFor(rotated));
    world_.clock.advance(1min);

    world_.publish(rotated, edition(6));
    EXPECT_EQ(refusalOf(runTask(repository->refresh())), catalogCase(Case::rollback));
    EXPECT_EQ(*world_.storedBytes, before);

    world_.clock.setWallTime(acceptedAt - 1s);
    world_.publish(rotated, edition(8));
    EXPECT_EQ(refusalOf(runTask(repository->refresh())), catalogInvalid("clock rollback"));
    EXPECT_EQ(*world_.storedBytes, before);

    world_.clock.setWallTime(acceptedAt + 1min);
    const auto replaced = runTask(repository->refresh());
    ASSERT_TRUE(replaced && replaced->value);
    EXPECT_EQ(replaced->value->payload.catalogRevision, 8);
    EXPECT_EQ(world_.stored()->envelope, world_.published[test::catalogTestEnvelopeURL]);
}

TEST_F(LUTOnlineCatalogRepositoryTest, AnUnverifiableRecordChangedMeanwhileIsNotOverwritten) {
    ASSERT_TRUE(publishAndRefresh(edition(7))->value);
    const test::CatalogSigner rotated(*openssl_, QStringLiteral("rotated"));
    const auto repository = makeRepository(policyFor(rotated));
    world_.publish(rotated, edition(8));
    world_.clock.advance(1min);
    // Another writer replaces the record while the envelope is downloaded.
    LUTOnlineCatalogStored other = *world_.stored();
    other.canonicalByAssetID.insert("look.warm", "other bytes");
    world_.afterGet = [this, other](const QUrl&) { world_.store(other); };

    EXPECT_EQ(refusalOf(runTask(repository->refresh())), catalogCase(Case::concurrentUpdate));
    EXPECT_EQ(world_.stored(), other);
}

TEST_F(LUTOnlineCatalogRepositoryTest, AnUndecodableRecordIsReplacedUnlessChangedMeanwhile) {
    world_.storedBytes = QByteArray("{\"envelope\":");
    world_.publish(*signer_, edition(1));
    // Another writer replaces the file while the envelope is downloaded.
    const QByteArray other("other undecodable bytes");
    world_.afterGet = [this, other](const QUrl&) { world_.storedBytes = other; };
    EXPECT_EQ(refusalOf(runTask(repository_->refresh())), catalogCase(Case::concurrentUpdate));
    EXPECT_EQ(world_.storedBytes, other);
    EXPECT_EQ(world_.writes, 0);

    // Nothing decodable bounds the revision: the lowest one is taken.
    world_.afterGet = nullptr;
    const auto replaced = runTask(repository_->refresh());
    ASSERT_TRUE(replaced && replaced->value);
    EXPECT_EQ(replaced->value->payload.catalogRevision, 1);
    EXPECT_EQ(world_.stored()->envelope, world_.published[test::catalogTestEnvelopeURL]);
}

TEST_F(LUTOnlineCatalogRepositoryTest, CarriesOverOnlyTheCachedLooksThatStillMatch) {
    const CatalogTestLook cool = CatalogTestLook::make(QStringLiteral("look.cool"), 2);
    CatalogEdition first = edition(7);
    first.assets.append(cool.json());
    world_.serve(warm_);
    world_.serve(cool);
    ASSERT_TRUE(publishAndRefresh(first)->value);
    ASSERT_TRUE(runTask(repository_->canonical("look.warm"))->value);
    ASSERT_TRUE(runTask(repository_->canonical("look.cool"))->value);
    ASSERT_TRUE(runTask(repository_->previewData("look.cool"))->value);

    // look.warm now names other bytes; look.cool needs a newer client.
    const CatalogTestLook warmer = CatalogTestLook::make(QStringLiteral("look.warm"), 3);
    CatalogEdition second = edition(8);
    second.assets = QJsonArray{warmer.json(), cool.json("1.5.0")};
    world_.clock.advance(1min);
    ASSERT_TRUE(publishAndRefresh(second)->value);

    const auto stored = world_.stored();
    EXPECT_TRUE(stored->canonicalByAssetID.isEmpty());
    EXPECT_EQ(stored->previewsByAssetID, (QMap<QString, QByteArray>{{"look.cool", cool.preview}}));
}

TEST_F(LUTOnlineCatalogRepositoryTest, CachedAssetsListsOnlyWhatTheClientSupportsWhileCurrent) {
    EXPECT_EQ(runTask(repository_->cachedAssets())->value, std::vector<LUTOnlineCatalogAsset>());

    CatalogEdition both = edition(7);
    both.assets.append(CatalogTestLook::make(QStringLiteral("look.new"), 2).json("1.10.0"));
    ASSERT_TRUE(publishAndRefresh(both)->value);
    const auto listed = runTask(repository_->cachedAssets());
    ASSERT_TRUE(listed && listed->value);
    ASSERT_EQ(listed->value->size(), 1U);
    EXPECT_EQ(listed->value->front().assetId, "look.warm");

    const auto twoPartVersion = makeRepository(policyFor(*signer_, "1.4"));
    EXPECT_EQ(runTask(twoPartVersion->cachedAssets())->value, std::vector<LUTOnlineCatalogAsset>());

    world_.clock.setWallTime(test::catalogTestPublishedAt + 24h);
    EXPECT_EQ(refusalOf(runTask(repository_->cachedAssets())), catalogInvalid("catalog expired"));
}

TEST_F(LUTOnlineCatalogRepositoryTest, PassesAdapterFailuresOnUnchanged) {
    world_.publish(*signer_, edition(7));
    world_.published.remove(QUrl(test::catalogTestOrigins[0] + "/lut/catalog/7/manifest.json"));
    const auto refreshed = runTask(repository_->refresh());
    ASSERT_TRUE(refreshed && !refreshed->value);
    const auto* adapter = std::get_if<LUTOnlineCatalogAdapterError>(&refreshed->value.error());
    ASSERT_NE(adapter, nullptr);
    const auto* transport = std::get_if<LUTOnlineHTTPTransportError>(adapter);
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(*transport, LUTOnlineHTTPTransportError(LUTOnlineRuntimeError::invalidResponse));
    EXPECT_EQ(describeCatalogAdapterError(*adapter), "transport: invalidResponse");
    EXPECT_FALSE(world_.storedBytes);

    world_.storedBytes = QByteArray("{}");
    const auto listed = runTask(repository_->cachedAssets());
    ASSERT_TRUE(listed && !listed->value);
    const auto* storage = std::get_if<LUTOnlineCatalogAdapterError>(&listed->value.error());
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(std::holds_alternative<LUTOnlineDiskStoreError>(*storage));
}

TEST_F(LUTOnlineCatalogRepositoryTest, RefusesAnEnvelopeURLOtherThanTheCatalogs) {
    LUTOnlineCatalogPolicy policy = policyFor(*signer_);
    policy.envelopeURL = QUrl("https://catalog.example/api/v1/lut/catalog/other");
    const auto repository = makeRepository(policy);
    EXPECT_EQ(refusalOf(runTask(repository->refresh())), catalogInvalid("envelope URL"));
    EXPECT_TRUE(world_.requested.isEmpty());
}

}  // namespace
}  // namespace framewell
