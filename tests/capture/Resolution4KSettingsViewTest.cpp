#include "capture/Resolution4KSettingsView.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/Resolution4KCoordinator.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace framewell {
namespace {

using State = Resolution4KCoordinator::UpgradeState;
using Content = Resolution4KSettingsViewContent;

Content::Inputs inputs(bool enabled, State state, int verifiedFPS = 0, bool canTrySixty = false, bool thirty = false,
                       bool sixty = false) {
    return Content::Inputs{enabled, std::move(state), verifiedFPS, canTrySixty, thirty, sixty};
}

TEST(Resolution4KSettingsViewContent, BlocksFollowStateTable) {
    struct Case {
        const char* name;
        Content::Inputs in;
        std::optional<QString> capability;
        bool warning;
        bool offer;
        std::optional<QString> delivery;
        bool status;
    };
    const QString cap30 = QStringLiteral("res4k.capability_available_30");
    const QString cap60 = QStringLiteral("res4k.capability_available_60");
    const QString del30 = QStringLiteral("res4k.delivery_verified_30");
    const QString del60 = QStringLiteral("res4k.delivery_verified_60");
    const std::vector<Case> cases = {
        {"noDevice", inputs(false, State::idle()), std::nullopt, false, false, std::nullopt, false},
        {"bothRatesShowSixtyOnly", inputs(true, State::idle(), 0, false, true, true), cap60, false, false,
         std::nullopt, true},
        {"thirtyOnly", inputs(false, State::idle(), 0, false, true, false), cap30, false, false, std::nullopt, false},
        {"verifiedThirtyOffersSixty", inputs(true, State::upgraded(3840, 2160), 30, true), std::nullopt, false, true,
         del30, true},
        {"verifiedSixty", inputs(true, State::upgraded(3840, 2160), 60, true), std::nullopt, false, false, del60,
         true},
        {"upgradedUnmeasured", inputs(true, State::upgraded(3840, 2160), 0, true), std::nullopt, false, true,
         std::nullopt, true},
        {"unsupportedEnabled", inputs(true, State::unsupported()), std::nullopt, true, false, std::nullopt, true},
        {"unsupportedDisabled", inputs(false, State::unsupported()), std::nullopt, false, false, std::nullopt, false},
        {"disabledHidesUpgrade", inputs(false, State::upgraded(3840, 2160), 30, true, true), cap30, false, false,
         std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Content content = Content::make(c.in);
        EXPECT_EQ(content.capabilityKey, c.capability);
        EXPECT_EQ(content.showsUnsupportedWarning, c.warning);
        EXPECT_EQ(content.showsSixtyFPSOffer, c.offer);
        EXPECT_EQ(content.deliveryVerifiedKey, c.delivery);
        EXPECT_EQ(content.showsStatusRow, c.status);
    }
}

TEST(Resolution4KSettingsViewContent, StatusColourAndKeyTable) {
    struct Case {
        State state;
        std::optional<QColor> colour;
        const char* key;
    };
    for (const Case& c : {Case{State::upgraded(3840, 2160), Content::green(), "res4k.status.upgraded"},
                          Case{State::rolledBack(QStringLiteral("x")), Content::amber(), "res4k.status.rolledback"},
                          Case{State::failed(QStringLiteral("x")), Content::red(), "res4k.status.failed_needunplug"},
                          Case{State::probing(), Content::orange(), "res4k.status.probing"},
                          Case{State::idle(), std::nullopt, "res4k.status.idle"},
                          Case{State::unsupported(), std::nullopt, "res4k.status.unsupported"}}) {
        const Content content = Content::make(inputs(true, c.state));
        EXPECT_EQ(content.statusColour, c.colour) << c.key;
        EXPECT_EQ(content.statusKey, QString::fromLatin1(c.key));
    }
}

// Every key the panel and the coordinator show has an English text.
TEST(Resolution4KSettingsViewContent, EnglishTableHasEveryKey) {
    QFile file(QStringLiteral(":/l10n/en.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
    for (const char* key :
         {"res4k.status.idle", "res4k.status.probing", "res4k.status.upgraded", "res4k.status.rolledback",
          "res4k.status.failed_needunplug", "res4k.status.unsupported", "res4k.toggle.title", "res4k.toggle.subtitle",
          "res4k.capability_available_60", "res4k.capability_available_30", "res4k.unsupported_warning",
          "res4k.try_anyway", "res4k.try_60", "res4k.try_60_hint", "res4k.delivery_verified_60",
          "res4k.delivery_verified_30", "res4k.confirm_30_title", "res4k.confirm_30_message", "res4k.confirm_60_title",
          "res4k.confirm_60_message", "res4k.confirm_start", "common.cancel"}) {
        EXPECT_FALSE(table.value(QString::fromLatin1(key)).toString().isEmpty()) << key;
    }
}

class SettingsViewWidget : public ::testing::Test {
public:
    void SetUp() override {
        QFile file(folder.file(QStringLiteral("en.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("res4k.try_anyway"), QStringLiteral("Try anyway")},
                                             {QStringLiteral("res4k.status.upgraded"), QStringLiteral("4K active")},
                                             {QStringLiteral("res4k.confirm_start"), QStringLiteral("Start")},
                                             {QStringLiteral("common.cancel"), QStringLiteral("Cancel")}})
                       .toJson());
        file.close();
        defaults.set(QStringLiteral("preferredLanguage"), QStringLiteral("en"));
        l10n = std::make_unique<L10nManager>(defaults, folder.path());
    }

    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    test::TempDir folder;
    platform::UserDefaults defaults;
    FileLogger logger{folder.file(QStringLiteral("log.txt")), clock};
    std::unique_ptr<L10nManager> l10n;
};

TEST_F(SettingsViewWidget, ToggleConfirmationsAndStateFollowTheCoordinator) {
    Resolution4KCoordinator coordinator(defaults, logger, scheduler);
    int uncertified = 0;
    int sixty = 0;
    Resolution4KSettingsView view(coordinator, {true, false}, [&] { ++uncertified; }, [&] { ++sixty; }, *l10n);
    view.show();
    auto* toggle = view.findChild<QCheckBox*>(QStringLiteral("res4kToggle"));
    auto* warning = view.findChild<QWidget*>(QStringLiteral("res4kUnsupportedBlock"));
    auto* statusRow = view.findChild<QWidget*>(QStringLiteral("res4kStatusRow"));
    ASSERT_TRUE(toggle && warning && statusRow);
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("res4kCapability"))->isVisible());
    EXPECT_FALSE(statusRow->isVisible());

    toggle->click();  // the switch writes the coordinator's setting
    EXPECT_TRUE(coordinator.enabled());
    EXPECT_EQ(defaults.boolValue(QStringLiteral("fourKExperimentEnabled")), true);
    EXPECT_TRUE(statusRow->isVisible());

    FourKCaptureDevice noFourK;
    noFourK.activeFormat = FourKCaptureFormat{QStringLiteral("hd"), 1920, 1080, {{1, 60}}};
    noFourK.formats = {noFourK.activeFormat};
    coordinator.start(noFourK, true, {}, false, {});
    ASSERT_TRUE(warning->isVisible());

    // Cancel calls nothing; Start calls the uncertified attempt.
    for (const auto& [buttonName, expectedCalls] :
         {std::pair{"res4kConfirmCancel", 0}, std::pair{"res4kConfirmStart", 1}}) {
        view.findChild<QPushButton*>(QStringLiteral("res4kTryAnyway"))->click();
        EXPECT_TRUE(view.showRiskConfirmation());
        auto* box = view.findChild<QMessageBox*>(QStringLiteral("res4kConfirm30"));
        ASSERT_TRUE(box);
        box->findChild<QPushButton*>(QString::fromLatin1(buttonName))->click();
        QApplication::processEvents();
        EXPECT_FALSE(view.showRiskConfirmation());
        EXPECT_EQ(uncertified, expectedCalls);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(sixty, 0);

    toggle->click();  // off: every block but the switch and the capability line goes
    EXPECT_FALSE(coordinator.enabled());
    EXPECT_FALSE(warning->isVisible());
    EXPECT_FALSE(statusRow->isVisible());
}

}  // namespace
}  // namespace framewell
