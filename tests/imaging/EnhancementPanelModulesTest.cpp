#include "imaging/enhancement/EnhancementPanelModules.h"

#include <gtest/gtest.h>

namespace framewell {
namespace {

using State = EnhancementModuleDisplayState;
using Switches = EnhancementPanelModules::Switches;

const EnhancementPanelContract contract = EnhancementPanelContract::builtIn();

EnhancementModuleState rowOf(const QList<EnhancementModuleState>& rows, const QString& id) {
    for (const auto& row : rows) {
        if (row.id == id) {
            return row;
        }
    }
    ADD_FAILURE() << "no row " << id.toStdString();
    return {};
}

TEST(EnhancementPanelContractTest, BuiltInIsValidAndBrokenContractsAreNot) {
    EXPECT_TRUE(contract.isValid());
    EXPECT_EQ(contract.version, "panel-modules-1");

    struct Case {
        const char* name;
        void (*breakIt)(EnhancementPanelContract&);
    };
    const Case cases[] = {
        {"empty modules", [](EnhancementPanelContract& c) { c.moduleOrder.clear(); c.primaryModules.clear(); }},
        {"duplicate module", [](EnhancementPanelContract& c) { c.moduleOrder.append("hdr"); }},
        {"shared reason", [](EnhancementPanelContract& c) { c.standbyReasons.append("filter_conflict"); }},
        {"priority misses a reason", [](EnhancementPanelContract& c) { c.reasonPriority.removeLast(); }},
        {"primary not a prefix", [](EnhancementPanelContract& c) { c.primaryModules = {"clean"}; }},
        {"note is a reason", [](EnhancementPanelContract& c) { c.activeNotes.append("not_needed"); }},
    };
    for (const auto& testCase : cases) {
        EnhancementPanelContract broken = contract;
        testCase.breakIt(broken);
        EXPECT_FALSE(broken.isValid()) << testCase.name;
    }
}

TEST(EnhancementPanelModulesTest, NormalizingKeepsExactlyTheContractModules) {
    const Switches normalized =
        EnhancementPanelModules::normalizedSwitches({{"clean", true}, {"sparkle", true}}, contract);
    EXPECT_EQ(normalized.keys(), QStringList({"clean", "detail", "exclusion", "frameGen", "hdr", "picture",
                                              "superResolution"}));
    for (auto it = normalized.cbegin(); it != normalized.cend(); ++it) {
        EXPECT_EQ(it.value(), it.key() == "clean") << it.key().toStdString();
    }

    EnhancementPanelContract empty = contract;
    empty.moduleOrder.clear();
    EXPECT_TRUE(EnhancementPanelModules::normalizedSwitches({{"clean", true}}, empty).isEmpty());
    EXPECT_TRUE(EnhancementPanelModules::resolveModuleStates({{"clean", true}}, {}, empty).isEmpty());
}

TEST(EnhancementPanelModulesTest, ResolvesOneRowPerModule) {
    struct Case {
        const char* name;
        bool requested;
        EnhancementPanelContext context;
        EnhancementModuleState expected;
    };
    const Case cases[] = {
        {"global off outranks over budget", true, {false, {}, {{"detail", "over_budget_paused"}}, {}},
         {"detail", true, State::standby, "global_off", std::nullopt}},
        {"blocked when on", true, {true, {{"detail", "filter_conflict"}}, {}, {}},
         {"detail", true, State::blocked, "filter_conflict", std::nullopt}},
        {"blocked when off", false, {true, {{"detail", "filter_conflict"}}, {}, {}},
         {"detail", false, State::blocked, "filter_conflict", std::nullopt}},
        {"non-blocking reason in blocked ignored", true, {true, {{"detail", "global_off"}}, {}, {}},
         {"detail", true, State::active, std::nullopt, std::nullopt}},
        {"unknown standby ignored", true, {true, {}, {{"detail", "filter_conflict"}}, {}},
         {"detail", true, State::active, std::nullopt, std::nullopt}},
        {"standby reason", true, {true, {}, {{"detail", "paused_for_compare"}}, {}},
         {"detail", true, State::standby, "paused_for_compare", std::nullopt}},
        {"measuring note kept", true, {true, {}, {}, {{"detail", "measuring"}}},
         {"detail", true, State::active, std::nullopt, "measuring"}},
        {"unknown note dropped", true, {true, {}, {}, {{"detail", "sparkly"}}},
         {"detail", true, State::active, std::nullopt, std::nullopt}},
        {"switched off", false, {true, {}, {{"detail", "not_needed"}}, {}},
         {"detail", false, State::off, std::nullopt, std::nullopt}},
    };
    for (const auto& testCase : cases) {
        const auto rows =
            EnhancementPanelModules::resolveModuleStates({{"detail", testCase.requested}}, testCase.context, contract);
        ASSERT_EQ(rows.size(), contract.moduleOrder.size()) << testCase.name;
        EXPECT_EQ(rows.at(3), testCase.expected) << testCase.name;
        EXPECT_EQ(rowOf(rows, "clean").state, State::off) << testCase.name;
    }
}

TEST(EnhancementPanelModulesTest, SwitchingOneModule) {
    const EnhancementPanelContext offContext{false, {{"hdr", "device_unsupported"}}, {}, {}};

    EXPECT_FALSE(EnhancementPanelModules::requestModule("sparkle", true, {}, offContext, contract));

    const auto refused = EnhancementPanelModules::requestModule("hdr", true, {{"clean", true}}, offContext, contract);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->rejected, "device_unsupported");
    EXPECT_FALSE(refused->globalEnabled);
    EXPECT_EQ(refused->switches, EnhancementPanelModules::normalizedSwitches({{"clean", true}}, contract));

    const auto on = EnhancementPanelModules::requestModule("detail", true, {}, offContext, contract);
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->globalEnabled);
    EXPECT_TRUE(on->switches.value("detail"));
    EXPECT_FALSE(on->rejected);

    const auto off = EnhancementPanelModules::requestModule("clean", false, {{"clean", true}}, offContext, contract);
    ASSERT_TRUE(off);
    EXPECT_FALSE(off->switches.value("clean"));
    EXPECT_FALSE(off->globalEnabled);
}

TEST(EnhancementPanelModulesTest, SwitchingTheMasterSwitch) {
    const EnhancementPanelContext context{true, {{"clean", "filter_conflict"}}, {}, {}};
    const QStringList preferred{"superResolution", "clean", "sparkle"};

    const auto turnedOn = EnhancementPanelModules::requestGlobal(true, {}, context, preferred, contract);
    EXPECT_TRUE(turnedOn.globalEnabled);
    EXPECT_EQ(turnedOn.switches, EnhancementPanelModules::normalizedSwitches({{"superResolution", true}}, contract));

    const Switches someOn{{"detail", true}};
    const auto kept = EnhancementPanelModules::requestGlobal(true, someOn, context, preferred, contract);
    EXPECT_EQ(kept.switches, EnhancementPanelModules::normalizedSwitches(someOn, contract));

    const auto turnedOff = EnhancementPanelModules::requestGlobal(false, someOn, context, preferred, contract);
    EXPECT_FALSE(turnedOff.globalEnabled);
    EXPECT_TRUE(turnedOff.switches.value("detail"));
    EXPECT_FALSE(turnedOff.rejected);
}

}  // namespace
}  // namespace framewell
