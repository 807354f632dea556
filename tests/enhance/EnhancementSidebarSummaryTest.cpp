#include "enhance/enhancement/EnhancementSidebarSummary.h"
#include "enhance/enhancement/V21ConnectionSnapshot.h"

#include "support/TestL10nTable.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace framewell {
namespace {

using Status = EnhancementRendererStatus;
using Bypass = SpatialPreviewBypass;
using State = EnhancementModuleDisplayState;

TEST(EnhancementSidebarSummaryTest, StatusKeys) {
    struct Case {
        Status status;
        EnhancementCompareMode compare;
        const char* key;
    };
    const auto off = EnhancementCompareMode::off;
    for (const Case& c : {
             Case{Status::bypass(Bypass::unsupportedDevice), off, "video_enhancement.unsupported"},
             Case{Status::bypass(Bypass::noUpscale), off, "video_enhancement.enlarge_hint"},
             Case{Status::bypass(Bypass::unsupportedColor), off, "video_enhancement.sdr_only"},
             Case{Status::bypass(Bypass::overBudget), off, "video_enhancement.paused"},
             Case{Status::bypass(Bypass::incompatibleEffects), off, "video_enhancement.styles_active"},
             Case{Status::bypass(Bypass::resourceCreationFailed), off, "video_enhancement.failed"},
             Case{Status::bypass(Bypass::gpuFailure), off, "video_enhancement.failed"},
             Case{Status::bypass(Bypass::busy), off, "video_enhancement.original"},
             Case{Status::bypass(Bypass::invalidCommandBuffer), off, "video_enhancement.original"},
             Case{Status::bypass(Bypass::disabled), off, "video_enhancement.original"},
             Case{Status::off(), off, "video_enhancement.off"},
             Case{Status::starting(), off, "video_enhancement.starting"},
             Case{Status::active(), EnhancementCompareMode::original, "video_enhancement.active"},
             Case{Status::comparing(), EnhancementCompareMode::original, "video_enhancement.original"},
             Case{Status::comparing(), EnhancementCompareMode::splitVertical, "video_enhancement.comparing"},
         }) {
        EXPECT_EQ(EnhancementSidebarSummary::statusTitleKey(c.status, c.compare), QLatin1StringView(c.key))
            << c.status.description().toStdString();
    }
}

EnhancementModuleState module(const char* id, bool requested, State state) {
    return EnhancementModuleState{QString::fromLatin1(id), requested, state, std::nullopt, std::nullopt};
}

class EnhancementSidebarSummaryTextTest : public ::testing::Test {
protected:
    test::TestL10nTable table{QJsonObject{
        {QStringLiteral("sidebar.ia.off"), QStringLiteral("Off")},
        {QStringLiteral("sidebar.ia.summary.enhance_on"), QStringLiteral("%@ | %d on")},
        {QStringLiteral("sidebar.ia.summary.modified_suffix"), QStringLiteral("*")},
        {QStringLiteral("sidebar.ia.summary.recording"), QStringLiteral("Rec %@")},
        {QStringLiteral("sidebar.ia.summary.screenshot"), QStringLiteral("Shot %@")},
        {QStringLiteral("sidebar.ia.info.processed"), QStringLiteral("Enhanced")},
        {QStringLiteral("sidebar.ia.info.original"), QStringLiteral("Original")},
    }};
    const L10nManager& l10n = table.manager();
};

TEST_F(EnhancementSidebarSummaryTextTest, SummaryCountsRequestedModulesThatAreNotBlocked) {
    const QList<EnhancementModuleState> three{
        module("clean", true, State::active),
        module("hdr", true, State::blocked),
        module("frameGen", true, State::standby),
        module("detail", false, State::off),
        module("picture", false, State::active),
    };
    EXPECT_EQ(EnhancementSidebarSummary::workingModuleCount(three), 2);
    struct Case {
        EnhancementSidebarSummary::State state;
        QString text;
    };
    for (const Case& c : {
             Case{{.enabled = false, .presetTitle = QStringLiteral("Crisp"), .availability = three},
                  QStringLiteral("Off")},
             Case{{.enabled = true, .presetTitle = QStringLiteral("Crisp"), .availability = three},
                  QStringLiteral("Crisp | 2 on")},
             Case{{.enabled = true, .presetTitle = QStringLiteral("Crisp"), .presetModified = true, .availability = {}},
                  QStringLiteral("Crisp* | 0 on")},
         }) {
        EXPECT_EQ(EnhancementSidebarSummary::summaryText(l10n, c.state), c.text);
    }
}

TEST_F(EnhancementSidebarSummaryTextTest, OutputSummaryShowsWhatIsKnown) {
    const EnhancementRecordingPlan::Output hd{.width = 1920, .height = 1080, .fps = 60};
    struct Case {
        std::optional<EnhancementRecordingPlan::Output> recording;
        bool enhanced;
        std::optional<QSize> screenshot;
        std::optional<QString> text;
    };
    for (const Case& c : {
             Case{hd, true, std::nullopt, QStringLiteral("Rec Enhanced 1920\u00D71080@60")},
             Case{hd, false, QSize(3840, 2160),
                  QStringLiteral("Rec Original 1920\u00D71080@60 \u00B7 Shot 3840\u00D72160")},
             Case{std::nullopt, true, QSize(1280, 720), QStringLiteral("Shot 1280\u00D7720")},
             Case{std::nullopt, true, std::nullopt, std::nullopt},
         }) {
        EXPECT_EQ(EnhancementSidebarSummary::outputSummaryText(l10n, c.recording, c.enhanced, c.screenshot), c.text);
    }
}

TEST(V21ConnectionSnapshotTest, MotionJpegIsRecognisedByExactNameInAnyCase) {
    struct Case {
        std::optional<QString> format;
        bool mjpeg;
    };
    for (const Case& c : {
             Case{QStringLiteral("MJPEG"), true},
             Case{QStringLiteral("mjpg"), true},
             Case{QStringLiteral("Jpeg"), true},
             Case{QStringLiteral("MJPEG-B"), false},
             Case{QStringLiteral("NV12"), false},
             Case{QString(), false},
             Case{std::nullopt, false},
         }) {
        V21ConnectionSnapshot snapshot;
        snapshot.pixelFormat = c.format;
        EXPECT_EQ(snapshot.isMJPEGInput(), c.mjpeg) << c.format.value_or(QStringLiteral("(none)")).toStdString();
    }
    V21ConnectionSnapshot a;
    V21ConnectionSnapshot b;
    EXPECT_EQ(a, b);
    b.activeRecordingIncludesGeneratedFrames = true;
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace framewell
