#include "shell/MacSourceSwitchSuggestionBanner.h"

#include "app/L10nManager.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QFile>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace framewell {
namespace {

class SourceSwitchSuggestion : public ::testing::Test {
protected:
    void SetUp() override {
        writeTable(QStringLiteral("en"),
                   {{QStringLiteral("source.switch_suggestion_message"), QStringLiteral("%@ is connected.")},
                    {QStringLiteral("source.switch_suggestion_action"), QStringLiteral("Switch to %@")},
                    {QStringLiteral("common.close"), QStringLiteral("Close %@")}});
        writeTable(QStringLiteral("ja"),
                   {{QStringLiteral("source.switch_suggestion_message"), QStringLiteral("%1$@ ist verbunden.")},
                    {QStringLiteral("source.switch_suggestion_action"), QStringLiteral("Zu %1$@ wechseln")},
                    {QStringLiteral("common.close"), QStringLiteral("Schließen")}});
        defaults.set(QStringLiteral("preferredLanguage"), QStringLiteral("en"));
        l10n = std::make_unique<L10nManager>(defaults, folder.path());
    }

    void writeTable(const QString& code, const QJsonObject& entries) {
        QFile file(folder.file(code + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(entries).toJson());
    }

    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    platform::UserDefaults defaults;
    test::TempDir folder;
    std::unique_ptr<L10nManager> l10n;
};

TEST_F(SourceSwitchSuggestion, BothTextsCarryTheSameDeviceNameAndTheCloseTipIsAPlainLookup) {
    // A name that looks like a placeholder stays literal: only the template is a format.
    const QString name = QStringLiteral("Cam %@ & <b>4K</b>");
    EXPECT_EQ(sourceSwitchSuggestionTexts(*l10n, name),
              (SourceSwitchSuggestionTexts{name + QStringLiteral(" is connected."), QStringLiteral("Switch to ") + name,
                                           QStringLiteral("Close %@")}));
}

TEST_F(SourceSwitchSuggestion, PlaceholderPredicateChecksItsInputsInOrder) {
    struct Case {
        bool first;
        std::optional<QString> id;
        bool second;
        bool expected;
    };
    const std::vector<Case> cases = {
        {false, std::nullopt, false, false},     {true, std::nullopt, false, true},
        {false, QStringLiteral("usb-1"), false, true}, {false, QString(), false, true},
        {false, std::nullopt, true, true},        {true, QStringLiteral("usb-1"), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sourcePlaceholderHasSource(c.first, c.id, c.second), c.expected)
            << c.first << " " << c.id.value_or(QStringLiteral("<none>")).toStdString() << " " << c.second;
    }
}

TEST_F(SourceSwitchSuggestion, LongMessagesWrapThenShrinkThenAreCut) {
    QFont font;
    font.setPointSizeF(12);
    const int width = 200;
    const QString shortText = QStringLiteral("Cam is connected.");
    const FittedMessage fitsAsIs = fitSuggestionMessage(shortText, font, width);
    EXPECT_EQ(fitsAsIs.text, shortText);
    EXPECT_DOUBLE_EQ(fitsAsIs.scale, 1.0);

    // Find a text that needs a smaller font but fits at 0.8.
    const auto linesAt = [&](const QString& text, double scale) {
        QFont f = font;
        f.setPointSizeF(font.pointSizeF() * scale);
        const QFontMetricsF m(f);
        return qRound(m.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, text).height() / m.lineSpacing());
    };
    QString shrinking = QStringLiteral("word");
    while (!(linesAt(shrinking, 1.0) > 2 && linesAt(shrinking, 0.8) <= 2)) {
        shrinking += QStringLiteral(" word");
        ASSERT_LT(shrinking.size(), 2000);
    }
    const FittedMessage shrunk = fitSuggestionMessage(shrinking, font, width);
    EXPECT_EQ(shrunk.text, shrinking);
    EXPECT_LT(shrunk.scale, 1.0);
    EXPECT_GE(shrunk.scale, 0.8 - 1e-9);

    const QString tooLong = shrinking.repeated(4);
    const FittedMessage cut = fitSuggestionMessage(tooLong, font, width);
    EXPECT_NEAR(cut.scale, 0.8, 1e-9);
    EXPECT_TRUE(cut.text.endsWith(QStringLiteral("…")));
    EXPECT_LT(cut.text.size(), tooLong.size());
    EXPECT_LE(linesAt(cut.text, 0.8), 2);
}

TEST_F(SourceSwitchSuggestion, BannerShowsTheTextsAndCallsItsActions) {
    int switches = 0;
    int dismissals = 0;
    MacSourceSwitchSuggestionBanner banner(
        QStringLiteral("Capture & Co"), [&switches] { ++switches; }, [&dismissals] { ++dismissals; }, *l10n);
    banner.resize(600, 60);
    banner.show();

    EXPECT_EQ(banner.objectName(), QStringLiteral("source.switchSuggestion"));
    EXPECT_EQ(banner.findChild<QPushButton*>(QStringLiteral("source.switchSuggestion.switch")), banner.switchButton());
    EXPECT_TRUE(banner.closeButton()->objectName().isEmpty());
    EXPECT_EQ(banner.messageLabel()->text(), QStringLiteral("Capture & Co is connected."));
    EXPECT_EQ(banner.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner.switchButton()->text(), QStringLiteral("Switch to Capture && Co"));
    EXPECT_EQ(banner.closeButton()->toolTip(), QStringLiteral("Close %@"));

    banner.switchButton()->click();
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(dismissals, 0);
    banner.closeButton()->click();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(switches, 1);
    EXPECT_TRUE(banner.isVisible());  // hiding is the creator's business

    // A language change re-reads the texts.
    l10n->setPreferredLanguage(QStringLiteral("ja"));
    scheduler.runPending();
    EXPECT_EQ(banner.messageLabel()->text(), QStringLiteral("Capture & Co ist verbunden."));
    EXPECT_EQ(banner.switchButton()->text(), QStringLiteral("Zu Capture && Co wechseln"));
    EXPECT_EQ(banner.closeButton()->toolTip(), QStringLiteral("Schließen"));
}

TEST_F(SourceSwitchSuggestion, NarrowBannerShrinksTheMessageButNotTheButton) {
    MacSourceSwitchSuggestionBanner banner(QStringLiteral("A very long capture device name that keeps going on and on"),
                                           {}, {}, *l10n);
    const QFont buttonFont = banner.switchButton()->font();
    banner.resize(420, 80);
    banner.show();
    const QLabel* message = banner.messageLabel();
    EXPECT_LT(message->font().pointSizeF(), QFont().pointSizeF());
    EXPECT_GE(message->font().pointSizeF(), QFont().pointSizeF() * 0.8 - 0.01);
    EXPECT_EQ(banner.switchButton()->font(), buttonFont);
    // The button's title stays on one line: it is never narrower than its text.
    EXPECT_GE(banner.switchButton()->width(),
              QFontMetrics(buttonFont).horizontalAdvance(banner.switchButton()->text().remove(QLatin1Char('&'))));
}

}  // namespace
}  // namespace framewell
