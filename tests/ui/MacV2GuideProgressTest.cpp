// The feature guide's stored progress: what reads as progress, and that
// marking a feature writes only when it is new.
#include "platform/UserDefaults.h"
#include "ui/main-window/MacV2GuideProgress.h"
#include "ui/main-window/MainWindowSettings.h"

#include <gtest/gtest.h>

namespace framewell::test {
namespace {

TEST(MacV2GuideProgressTest, OnlyTheCurrentReleasesWholeRecordReadsAsProgress) {
    struct Case {
        const char* name;
        QString stored;
        bool overviewSeen;
        std::set<QString> learned;
    };
    const QString padded = QStringLiteral(R"({"release":"2.0.0","overviewSeen":true,"learned":[]})");
    const std::vector<Case> cases = {
        {"current", QStringLiteral(R"({"release":"2.0.0","overviewSeen":true,"learned":["link","x","link"]})"), true,
         {QStringLiteral("link")}},
        {"another release", QStringLiteral(R"({"release":"1.9.0","overviewSeen":true,"learned":["link"]})"), false, {}},
        {"a key missing", QStringLiteral(R"({"release":"2.0.0","learned":["link"]})"), false, {}},
        {"a null flag", QStringLiteral(R"({"release":"2.0.0","overviewSeen":null,"learned":[]})"), false, {}},
        {"a name that is no string", QStringLiteral(R"({"release":"2.0.0","overviewSeen":true,"learned":["link",1]})"),
         false, {}},
        {"no object", QStringLiteral(R"(["link"])"), false, {}},
        {"empty", QString(), false, {}},
        {"4096 bytes", padded + QString(4096 - padded.size(), QLatin1Char(' ')), true, {}},
        {"4097 bytes", padded + QString(4097 - padded.size(), QLatin1Char(' ')), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MacV2GuideProgress progress = MacV2GuideProgress::decodeStored(c.stored);
        EXPECT_EQ(progress.overviewSeen, c.overviewSeen);
        EXPECT_EQ(progress.learned, c.learned);
    }
}

TEST(MacV2GuideProgressTest, MarkingWritesANewFeatureOnlyAndKeepsTheOverviewFlag) {
    platform::UserDefaults defaults;
    MainWindowSettings settings(defaults);
    settings.write(MainWindowSettings::v2GuideProgressRaw, QStringLiteral("not json"));
    markGuideFeatureSeen(settings, QStringLiteral("link"));
    EXPECT_EQ(settings.read(MainWindowSettings::v2GuideProgressRaw),
              QStringLiteral(R"({"learned":["link"],"overviewSeen":false,"release":"2.0.0"})"));

    const QString spaced = QStringLiteral(R"({ "release": "2.0.0", "overviewSeen": true, "learned": ["link"] })");
    settings.write(MainWindowSettings::v2GuideProgressRaw, spaced);
    markGuideFeatureSeen(settings, QStringLiteral("link"));
    EXPECT_EQ(settings.read(MainWindowSettings::v2GuideProgressRaw), spaced);  // byte for byte
    markGuideFeatureSeen(settings, QStringLiteral("director"));
    EXPECT_EQ(settings.read(MainWindowSettings::v2GuideProgressRaw),
              QStringLiteral(R"({"learned":["director","link"],"overviewSeen":true,"release":"2.0.0"})"));
}

}  // namespace
}  // namespace framewell::test
