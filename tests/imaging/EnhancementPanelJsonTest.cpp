#include "imaging/enhancement/EnhancementModuleState.h"
#include "imaging/enhancement/EnhancementPanelContext.h"
#include "imaging/enhancement/EnhancementPanelContract.h"
#include "imaging/enhancement/EnhancementSwitchChange.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace framewell {
namespace {

QJsonObject parse(const char* text) { return QJsonDocument::fromJson(text).object(); }

template <typename T>
std::optional<DecodeError> errorOf(const std::expected<T, DecodeError>& result) {
    if (result) {
        return std::nullopt;
    }
    return result.error();
}

TEST(EnhancementPanelJsonTest, RecordsRoundTrip) {
    const auto contract = EnhancementPanelContract::builtIn();
    EXPECT_EQ(EnhancementPanelContract::fromJson(contract.toJson()), contract);

    const EnhancementPanelContext context{false, {{"hdr", "device_unsupported"}}, {{"clean", "not_needed"}},
                                          {{"detail", "measuring"}}};
    EXPECT_EQ(EnhancementPanelContext::fromJson(context.toJson()), context);

    const EnhancementModuleState bare{"clean", true, EnhancementModuleDisplayState::active, std::nullopt, std::nullopt};
    EXPECT_EQ(bare.toJson().keys(), QStringList({"id", "requested", "state"}));
    EXPECT_EQ(bare.toJson().value("state").toString(), "active");
    EXPECT_EQ(EnhancementModuleState::fromJson(bare.toJson()), bare);
    const EnhancementModuleState full{"hdr", false, EnhancementModuleDisplayState::blocked, "filter_conflict",
                                      "degraded"};
    EXPECT_EQ(EnhancementModuleState::fromJson(full.toJson()), full);

    const EnhancementSwitchChange change{{{"clean", true}, {"hdr", false}}, true, "device_unsupported"};
    EXPECT_EQ(EnhancementSwitchChange::fromJson(change.toJson()), change);
    EXPECT_FALSE(EnhancementSwitchChange{}.toJson().contains("rejected"));
}

TEST(EnhancementPanelJsonTest, ContextWithOnlyTheMasterSwitchReadsEmptyDictionaries) {
    const auto context = EnhancementPanelContext::fromJson(parse(R"({"globalEnabled": true, "extra": 1})"));
    ASSERT_TRUE(context);
    EXPECT_EQ(*context, (EnhancementPanelContext{true, {}, {}, {}}));
}

TEST(EnhancementPanelJsonTest, BadInputFailsWithTheKey) {
    struct Case {
        const char* name;
        std::optional<DecodeError> (*read)(const QJsonObject&);
        const char* json;
        DecodeError::Code code;
        const char* key;
    };
    const auto readContext = [](const QJsonObject& o) {
        return errorOf(EnhancementPanelContext::fromJson(o));
    };
    const auto readState = [](const QJsonObject& o) {
        return errorOf(EnhancementModuleState::fromJson(o));
    };
    const auto readChange = [](const QJsonObject& o) {
        return errorOf(EnhancementSwitchChange::fromJson(o));
    };
    const auto readContract = [](const QJsonObject& o) {
        return errorOf(EnhancementPanelContract::fromJson(o));
    };
    const Case cases[] = {
        {"context without master switch", readContext, R"({"blocked": {}})", DecodeError::Code::missingKey,
         "globalEnabled"},
        {"context reason not text", readContext, R"({"globalEnabled": true, "blocked": {"hdr": 1}})",
         DecodeError::Code::wrongType, "blocked"},
        {"state unknown", readState, R"({"id": "hdr", "requested": true, "state": "sleeping"})",
         DecodeError::Code::invalidValue, "state"},
        {"state without id", readState, R"({"requested": true, "state": "off"})", DecodeError::Code::missingKey,
         "id"},
        {"switch not boolean", readChange, R"({"switches": {"hdr": "yes"}, "globalEnabled": true})",
         DecodeError::Code::wrongType, "switches"},
        {"change without switches", readChange, R"({"globalEnabled": true})", DecodeError::Code::missingKey,
         "switches"},
        {"contract list not text", readContract,
         R"({"version": "v", "moduleOrder": [1], "primaryModules": [], "blockingReasons": [],
             "standbyReasons": [], "reasonPriority": [], "activeNotes": []})",
         DecodeError::Code::wrongType, "moduleOrder"},
        {"contract without notes", readContract,
         R"({"version": "v", "moduleOrder": [], "primaryModules": [], "blockingReasons": [],
             "standbyReasons": [], "reasonPriority": []})",
         DecodeError::Code::missingKey, "activeNotes"},
    };
    for (const auto& testCase : cases) {
        const auto error = testCase.read(parse(testCase.json));
        ASSERT_TRUE(error) << testCase.name;
        EXPECT_EQ(error->code, testCase.code) << testCase.name;
        EXPECT_EQ(error->key, testCase.key) << testCase.name;
    }
}

}  // namespace
}  // namespace framewell
