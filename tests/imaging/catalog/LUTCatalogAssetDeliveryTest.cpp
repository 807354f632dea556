// Delivery of single catalog objects: from the cache when a valid copy is
// there, else downloaded, verified and cached within the budgets, against a
// fake service, disk cache and clock.
#include "imaging/catalog/LUTCatalogAssetDelivery.h"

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
using test::runTask;
using Cache = QMap<QString, QByteArray>;

std::vector<LUTOnlineCatalogAsset> catalogOf(std::initializer_list<const char*> ids) {
    std::vector<LUTOnlineCatalogAsset> catalog;
    for (const char* id : ids) {
        LUTOnlineCatalogAsset asset;
        asset.assetId = QString::fromLatin1(id);
        catalog.push_back(asset);
    }
    return catalog;
}

TEST(LUTCatalogAssetDeliveryBudgetTest, DropsOtherAssetsLastInCatalogOrderFirstUntilTheNewObjectFits) {
    struct Row {
        const char* what;
        Cache cached;
        QByteArray bytes;
        qint64 budget;
        std::optional<QStringList> kept;
    };
    const Cache three{{"b", "bbb"}, {"c", "ccc"}, {"gone", "g"}};
    const std::vector<Row> rows{
        {"total equal to the budget", three, "aaa", 10, QStringList{"a", "b", "c", "gone"}},
        {"one over: an asset that left the catalog goes first", three, "aaa", 9, QStringList{"a", "b", "c"}},
        {"then the last in catalog order", three, "aaa", 8, QStringList{"a", "b"}},
        {"down to the new object alone", three, "aaa", 3, QStringList{"a"}},
        {"replacing its own bytes", Cache{{"a", "aaaaa"}}, "aaa", 3, QStringList{"a"}},
        {"the object alone over the budget is not cached", three, "aaaaaaaaaaa", 10, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto fitted =
            LUTCatalogAssetDelivery::withinBudget(row.cached, "a", row.bytes, row.budget, catalogOf({"a", "b", "c"}));
        ASSERT_EQ(fitted.has_value(), row.kept.has_value()) << row.what;
        if (fitted) {
            EXPECT_EQ(fitted->keys(), *row.kept) << row.what;
            EXPECT_EQ(fitted->value("a"), row.bytes) << row.what;
        }
    }
}

TEST(LUTCatalogAssetDeliveryBudgetTest, DerivesObjectURLsOnlyOnTheDownloadOrigins) {
    const QUrl manifest("https://cdn-a.example/lut/catalog/7/manifest.json");
    EXPECT_EQ(LUTCatalogAssetDelivery::previewOrigin(manifest), "https://cdn-a.example");
    EXPECT_EQ(LUTCatalogAssetDelivery::canonicalOrigin(manifest), "https://cdn-a.example");
    EXPECT_EQ(LUTCatalogAssetDelivery::objectURL("https://cdn-a.example", "lut/preview/x/asset.jpg",
                                                 test::catalogTestOrigins),
              QUrl("https://cdn-a.example/lut/preview/x/asset.jpg"));
    EXPECT_EQ(LUTCatalogAssetDelivery::objectURL("https://cdn-c.example", "lut/preview/x/asset.jpg",
                                                 test::catalogTestOrigins),
              std::nullopt);
    EXPECT_EQ(LUTCatalogAssetDelivery::objectURL("", "lut/preview/x/asset.jpg", {QString(), QString()}),
              std::nullopt);
}

class LUTCatalogAssetDeliveryTest : public test::CatalogRepositoryFixture {
protected:
    void SetUp() override {
        CatalogRepositoryFixture::SetUp();
        if (IsSkipped() || HasFailure()) {
            return;
        }
        for (const CatalogTestLook* look : {&warm_, &cool_, &mild_}) {
            world_.serve(*look);
        }
        CatalogEdition edition;
        edition.assets = QJsonArray{warm_.json(), cool_.json(), mild_.json("9.0.0")};
        ASSERT_TRUE(publishAndRefresh(edition)->value);
        world_.requested.clear();
    }

    QUrl canonicalURL(const CatalogTestLook& look) const {
        return QUrl(test::catalogTestOrigins[0] + "/lut/canonical/" + sha256Hex(look.canonical) + "/asset.rvlut");
    }
    QUrl previewURL(const CatalogTestLook& look) const {
        return QUrl(test::catalogTestOrigins[0] + "/lut/preview/" + sha256Hex(look.preview) + "/asset.jpg");
    }

    void editStored(const std::function<void(LUTOnlineCatalogStored&)>& edit) {
        LUTOnlineCatalogStored record = *world_.stored();
        edit(record);
        world_.store(record);
    }

    CatalogTestLook warm_ = CatalogTestLook::make(QStringLiteral("look.warm"), 1);
    CatalogTestLook cool_ = CatalogTestLook::make(QStringLiteral("look.cool"), 2);
    CatalogTestLook mild_ = CatalogTestLook::make(QStringLiteral("look.mild"), 3);
};

TEST_F(LUTCatalogAssetDeliveryTest, DownloadsALookOnceAndThenDeliversItFromTheCache) {
    const auto downloaded = runTask(repository_->canonical("look.warm"));
    ASSERT_TRUE(downloaded && downloaded->value);
    EXPECT_EQ(downloaded->value->encoded(), warm_.canonical);
    EXPECT_EQ(world_.requested, QList<QUrl>{canonicalURL(warm_)});
    EXPECT_EQ(world_.stored()->canonicalByAssetID, (Cache{{"look.warm", warm_.canonical}}));

    const auto cached = runTask(repository_->canonical("look.warm"));
    ASSERT_TRUE(cached && cached->value);
    EXPECT_EQ(cached->value->encoded(), warm_.canonical);
    EXPECT_EQ(world_.requested.size(), 1);

    const auto listed = runTask(repository_->cachedCanonicalAssets());
    ASSERT_TRUE(listed && listed->value);
    ASSERT_EQ(listed->value->size(), 1U);
    EXPECT_EQ(listed->value->front().assetId, "look.warm");
}

TEST_F(LUTCatalogAssetDeliveryTest, DownloadsAPreviewAgainWhenTheCachedOneNoLongerMatches) {
    editStored([](LUTOnlineCatalogStored& record) { record.previewsByAssetID = Cache{{"look.cool", "stale"}}; });
    EXPECT_EQ(runTask(repository_->cachedPreviews())->value, Cache());

    const auto preview = runTask(repository_->previewData("look.cool"));
    ASSERT_TRUE(preview && preview->value);
    EXPECT_EQ(*preview->value, cool_.preview);
    EXPECT_EQ(world_.requested, QList<QUrl>{previewURL(cool_)});
    EXPECT_EQ(world_.stored()->previewsByAssetID, (Cache{{"look.cool", cool_.preview}}));
    EXPECT_EQ(runTask(repository_->cachedPreviews())->value, (Cache{{"look.cool", cool_.preview}}));
}

TEST_F(LUTCatalogAssetDeliveryTest, ACachedLookThatNoLongerMatchesIsRefusedNotFetched) {
    editStored([this](LUTOnlineCatalogStored& record) {
        record.canonicalByAssetID.insert("look.warm", cool_.canonical);
    });
    EXPECT_EQ(refusalOf(runTask(repository_->canonical("look.warm"))), catalogInvalid("canonical integrity"));
    EXPECT_TRUE(world_.requested.isEmpty());
    EXPECT_EQ(runTask(repository_->cachedCanonicalAssets())->value, std::vector<LUTOnlineCatalogAsset>());
}

TEST_F(LUTCatalogAssetDeliveryTest, RefusesALookForANewerClientEvenWhenCachedButShowsItsPreview) {
    const auto newer = makeRepository(policyFor(*signer_, "9.0.0"));
    ASSERT_TRUE(runTask(newer->canonical("look.mild"))->value);
    ASSERT_TRUE(world_.stored()->canonicalByAssetID.contains("look.mild"));

    EXPECT_EQ(refusalOf(runTask(repository_->canonical("look.mild"))), catalogCase(Case::unsupportedClient));
    const auto preview = runTask(repository_->previewData("look.mild"));
    ASSERT_TRUE(preview && preview->value);
    EXPECT_EQ(*preview->value, mild_.preview);
}

TEST_F(LUTCatalogAssetDeliveryTest, OfTwoDeliveriesFromOneLoadedRecordTheSecondWriteFails) {
    world_.closeGate();
    auto first = repository_->previewData("look.warm");
    auto second = repository_->previewData("look.cool");
    ASSERT_TRUE(test::runEventLoopUntil([this] { return world_.requested.size() == 2; }));
    world_.openGate();
    const auto firstOutcome = runTask(std::move(first));
    const auto secondOutcome = runTask(std::move(second));
    ASSERT_TRUE(firstOutcome && secondOutcome);

    EXPECT_TRUE(firstOutcome->value);
    EXPECT_EQ(refusalOf(secondOutcome), catalogCase(Case::concurrentUpdate));
    EXPECT_EQ(world_.stored()->previewsByAssetID, (Cache{{"look.warm", warm_.preview}}));

    const auto again = runTask(repository_->previewData("look.cool"));
    ASSERT_TRUE(again && again->value);
    EXPECT_EQ(world_.stored()->previewsByAssetID,
              (Cache{{"look.warm", warm_.preview}, {"look.cool", cool_.preview}}));
}

TEST_F(LUTCatalogAssetDeliveryTest, CachesUpToEachBudgetExactlyAndMakesRoomBeyondIt) {
    struct Budget {
        const char* what;
        bool canonical;
        qint64 budget;
        qint64 objectBytes;
    };
    const std::vector<Budget> budgets{
        {"looks", true, LUTCatalogAssetDelivery::cacheBudget, warm_.canonical.size()},
        {"previews", false, LUTCatalogAssetDelivery::previewBudget, warm_.preview.size()},
    };
    for (const Budget& budget : budgets) {
        for (const qint64 over : {0, 1}) {
            // look.cool and look.mild (last in the catalog) hold the rest of
            // the budget, plus `over` bytes.
            const qint64 rest = budget.budget - budget.objectBytes + over;
            const Cache others{{"look.cool", QByteArray(rest / 2, 'c')},
                               {"look.mild", QByteArray(rest - rest / 2, 'm')}};
            editStored([&](LUTOnlineCatalogStored& record) {
                record.canonicalByAssetID = budget.canonical ? others : Cache();
                record.previewsByAssetID = budget.canonical ? Cache() : others;
            });
            const bool delivered = budget.canonical ? runTask(repository_->canonical("look.warm"))->value.has_value()
                                                    : runTask(repository_->previewData("look.warm"))->value.has_value();
            EXPECT_TRUE(delivered) << budget.what << " +" << over;
            const LUTOnlineCatalogStored stored = *world_.stored();
            const Cache cache = budget.canonical ? stored.canonicalByAssetID : *stored.previewsByAssetID;
            const QStringList kept =
                over == 0 ? QStringList{"look.cool", "look.mild", "look.warm"} : QStringList{"look.cool", "look.warm"};
            EXPECT_EQ(cache.keys(), kept) << budget.what << " +" << over;
        }
    }
}

TEST_F(LUTCatalogAssetDeliveryTest, AnExpiredCatalogDeliversNothing) {
    ASSERT_TRUE(runTask(repository_->previewData("look.warm"))->value);
    ASSERT_TRUE(runTask(repository_->canonical("look.warm"))->value);
    world_.clock.setWallTime(test::catalogTestPublishedAt + 24h);

    EXPECT_EQ(refusalOf(runTask(repository_->previewData("look.warm"))), catalogCase(Case::assetUnavailable));
    EXPECT_EQ(refusalOf(runTask(repository_->canonical("look.warm"))), catalogCase(Case::assetUnavailable));
    EXPECT_EQ(runTask(repository_->cachedPreviews())->value, Cache());
    EXPECT_EQ(refusalOf(runTask(repository_->cachedCanonicalAssets())), catalogInvalid("catalog expired"));
}

TEST_F(LUTCatalogAssetDeliveryTest, RefusesUnknownAssetsAndNothingStored) {
    EXPECT_EQ(refusalOf(runTask(repository_->canonical("look.none"))), catalogCase(Case::assetUnavailable));
    world_.storedBytes.reset();
    EXPECT_EQ(refusalOf(runTask(repository_->previewData("look.warm"))), catalogCase(Case::assetUnavailable));
    EXPECT_EQ(runTask(repository_->cachedPreviews())->value, Cache());
    EXPECT_EQ(runTask(repository_->cachedCanonicalAssets())->value, std::vector<LUTOnlineCatalogAsset>());
}

}  // namespace
}  // namespace framewell
