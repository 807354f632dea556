#include "capture/engine/PrimarySourceConfirmation.h"

#include "app/FileLogger.h"
#include "capture/engine/PrimarySourceConfirmationPresenter.h"
#include "capture/engine/WidgetsPrimarySourceConfirmationPresenter.h"
#include "support/TempDir.h"
#include "support/TestL10nTable.h"

#include <QApplication>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace framewell {
namespace {

using Identity = MacPrimarySourceIdentity;
using Presenter = PrimarySourceConfirmationPresenter;

// Records every sheet and keeps its answer callback for the test to call.
class ScriptedPresenter final : public Presenter {
public:
    bool hasWindow = true;
    struct Shown {
        Sheet sheet;
        std::function<void(int)> respond;
    };
    std::vector<Shown> shown;

    bool presentCriticalSheet(const Sheet& sheet, std::function<void(int)> onResponse) override {
        if (!hasWindow) {
            return false;
        }
        shown.push_back({sheet, std::move(onResponse)});
        return true;
    }
};

// The completion's answers; a correct run holds exactly one.
struct Answers {
    std::vector<bool> values;
    std::function<void(bool)> completion() {
        return [this](bool accepted) { values.push_back(accepted); };
    }
};

class PrimarySourceConfirmationTest : public ::testing::Test {
protected:
    static PrimarySourceConfirmation::Request request(Identity identity, bool authenticated = true,
                                                      QString name = QStringLiteral("Pixel 8 · ADB")) {
        return {std::move(identity), authenticated, std::move(name), false, {}};
    }

    QString logText() {
        logger_.flush();
        QFile file(logger_.logFileURL());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    test::TempDir dir_;
    FileLogger logger_{dir_.file(QStringLiteral("log.txt"))};
    test::TestL10nTable l10n_{QJsonObject{
        {QStringLiteral("source.confirm_title"), QStringLiteral("Switch Primary Source?")},
        {QStringLiteral("source.confirm_message"), QStringLiteral("Switch to %@?")},
        {QStringLiteral("device.switch"), QStringLiteral("Switch")},
        {QStringLiteral("common.cancel"), QStringLiteral("Cancel")},
    }};
    ScriptedPresenter presenter_;
    PrimarySourceConfirmation confirmation_{presenter_, l10n_.manager(), logger_};
    const Identity phoneA_ = Identity::androidADB(QStringLiteral("R5CT1234"));
    const Identity phoneB_ = Identity::ravikLink(QStringLiteral("peer-b"));
};

TEST_F(PrimarySourceConfirmationTest, ConfirmedAuthenticatedSourcePassesWithoutAQuestion) {
    confirmation_.setConfirmedPrimarySource(phoneA_);
    Answers answers;
    confirmation_.confirmPrimarySource(request(phoneA_), answers.completion());
    EXPECT_EQ(answers.values, std::vector<bool>{true});
    EXPECT_TRUE(presenter_.shown.empty());
    EXPECT_EQ(confirmation_.confirmedPrimarySource(), phoneA_);
}

TEST_F(PrimarySourceConfirmationTest, WhenTheQuestionMustBeAsked) {
    struct Case {
        const char* name;
        Identity confirmed;
        PrimarySourceConfirmation::Request candidate;
    };
    auto forced = request(phoneA_);
    forced.forceQuestion = true;
    const auto wireless = [](const char* serial) { return Identity::androidADB(QString::fromLatin1(serial)); };
    const std::vector<Case> cases = {
        {"forced", phoneA_, forced},
        {"notAuthenticated", phoneA_, request(phoneA_, false)},
        {"otherSource", phoneA_, request(phoneB_)},
        {"sameIdOtherKind", Identity::ravikLink(QStringLiteral("R5CT1234")), request(phoneA_)},
        {"wirelessAddress", wireless("192.168.1.5:5555"), request(wireless("192.168.1.5:5555"))},
        {"wirelessIPv6", wireless("[fe80::1]:5555"), request(wireless("[fe80::1]:5555"))},
        {"wirelessMdns", wireless("adb-R5CT1234-AbCdEf._adb-tls-connect._tcp"),
         request(wireless("adb-R5CT1234-AbCdEf._adb-tls-connect._tcp"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter_.shown.clear();
        confirmation_.setConfirmedPrimarySource(c.confirmed);
        Answers answers;
        confirmation_.confirmPrimarySource(c.candidate, answers.completion());
        ASSERT_EQ(presenter_.shown.size(), 1u);
        EXPECT_TRUE(answers.values.empty()) << "nothing decided before the answer";
        presenter_.shown.front().respond(Presenter::firstButtonResponse);
        EXPECT_EQ(answers.values, std::vector<bool>{true});
        EXPECT_EQ(confirmation_.confirmedPrimarySource(), c.candidate.identity);
    }
}

TEST_F(PrimarySourceConfirmationTest, SheetNamesTheSourceWithTheLocalizedTexts) {
    Answers answers;
    confirmation_.confirmPrimarySource(request(phoneA_), answers.completion());
    ASSERT_EQ(presenter_.shown.size(), 1u);
    const Presenter::Sheet& sheet = presenter_.shown.front().sheet;
    EXPECT_EQ(sheet.messageText, QStringLiteral("Switch Primary Source?"));
    EXPECT_EQ(sheet.informativeText, QStringLiteral("Switch to Pixel 8 · ADB?"));
    EXPECT_EQ(sheet.firstButton, QStringLiteral("Switch"));
    EXPECT_EQ(sheet.secondButton, QStringLiteral("Cancel"));
    EXPECT_TRUE(logText().contains(QStringLiteral("[I] ")));
    EXPECT_TRUE(logText().contains(QStringLiteral("[PhoneSource] Primary source confirmation presented")));
}

TEST_F(PrimarySourceConfirmationTest, DisplayNameIsCleanedAndCutBeforeTheAlert) {
    const QString sixtyFour(64, QLatin1Char('n'));
    const QString emoji = QStringLiteral("\U0001F4F1");  // two UTF-16 units
    struct Case {
        const char* name;
        QString in;
        QString out;
    };
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("Pixel 8 · ADB"), QStringLiteral("Pixel 8 · ADB")},
        {"controls", QStringLiteral("Pix\nel\t8\u0007\u007F\u0085"), QStringLiteral("Pixel8")},
        {"formatAndBidi", QStringLiteral("\u202Egnp.exe\u200B\u2066x\u2069\uFEFF"), QStringLiteral("gnp.exex")},
        {"separators", QStringLiteral("A\u2028B\u2029C"), QStringLiteral("ABC")},
        {"outerSpace", QStringLiteral("  Phone \n"), QStringLiteral("Phone")},
        {"markupStaysText", QStringLiteral("<b>Phone</b>"), QStringLiteral("<b>Phone</b>")},
        {"exactlyAtTheCap", sixtyFour, sixtyFour},
        {"overTheCap", sixtyFour + QStringLiteral("n"), QString(63, QLatin1Char('n')) + QStringLiteral("…")},
        {"pairNotSplit", QString(62, QLatin1Char('e')) + emoji + emoji + emoji,
         QString(62, QLatin1Char('e')) + emoji + QStringLiteral("…")},
        {"loneSurrogate", QString(QChar(0xD83D)) + QStringLiteral("ok"), QStringLiteral("\uFFFDok")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PrimarySourceConfirmation::sanitizedDisplayName(c.in), c.out);
    }

    presenter_.shown.clear();
    Answers answers;
    confirmation_.confirmPrimarySource(request(phoneA_, true, QStringLiteral("Evil\nPhone\u202E") + QString(100, QLatin1Char('x'))),
                                       answers.completion());
    ASSERT_EQ(presenter_.shown.size(), 1u);
    const QString text = presenter_.shown.front().sheet.informativeText;
    EXPECT_EQ(text, QStringLiteral("Switch to EvilPhone") + QString(54, QLatin1Char('x')) + QStringLiteral("…?"));
}

TEST_F(PrimarySourceConfirmationTest, RefusalsCompleteOnceWithTheirLogLine) {
    struct Case {
        const char* name;
        bool hasWindow;
        bool validBefore;
        std::optional<int> response;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"invalidBeforeAsking", true, false, std::nullopt, "Primary source confirmation rejected before presentation"},
        {"noWindow", false, true, std::nullopt, "Primary source confirmation has no presentation window"},
        {"cancel", true, true, Presenter::secondButtonResponse, "Primary source confirmation declined or expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        FileLogger logger(dir.file(QStringLiteral("log.txt")));
        ScriptedPresenter presenter;
        presenter.hasWindow = c.hasWindow;
        PrimarySourceConfirmation confirmation(presenter, l10n_.manager(), logger);
        confirmation.setConfirmedPrimarySource(phoneB_);
        auto candidate = request(phoneA_);
        candidate.isStillValid = [&c] { return c.validBefore; };
        Answers answers;
        confirmation.confirmPrimarySource(candidate, answers.completion());
        if (c.response) {
            ASSERT_EQ(presenter.shown.size(), 1u);
            presenter.shown.front().respond(*c.response);
        } else {
            EXPECT_TRUE(presenter.shown.empty());
        }
        EXPECT_EQ(answers.values, std::vector<bool>{false});
        EXPECT_EQ(confirmation.confirmedPrimarySource(), phoneB_);
        logger.flush();
        QFile file(logger.logFileURL());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(file.readAll());
        EXPECT_EQ(log.count(QStringLiteral("[PhoneSource] ") + QString::fromLatin1(c.line)), 1) << log.toStdString();
        EXPECT_EQ(log.count(QStringLiteral("[W] ")), 1) << "one warning per refusal";
    }
}

TEST_F(PrimarySourceConfirmationTest, AcceptingTheSecondQuestionExpiresTheFirst) {
    Answers first;
    Answers second;
    confirmation_.confirmPrimarySource(request(phoneA_), first.completion());
    confirmation_.confirmPrimarySource(request(phoneB_), second.completion());
    ASSERT_EQ(presenter_.shown.size(), 2u);
    presenter_.shown[1].respond(Presenter::firstButtonResponse);
    EXPECT_EQ(second.values, std::vector<bool>{true});
    EXPECT_EQ(confirmation_.confirmedPrimarySource(), phoneB_);

    presenter_.shown[0].respond(Presenter::firstButtonResponse);
    EXPECT_EQ(first.values, std::vector<bool>{false});
    EXPECT_EQ(confirmation_.confirmedPrimarySource(), phoneB_);
    EXPECT_EQ(logText().count(QStringLiteral("Primary source confirmation accepted")), 1);
    EXPECT_EQ(logText().count(QStringLiteral("Primary source confirmation declined or expired")), 1);
}

TEST_F(PrimarySourceConfirmationTest, FirstConfirmationEverIsAccepted) {
    ASSERT_EQ(confirmation_.confirmedPrimarySource(), std::nullopt);
    Answers answers;
    confirmation_.confirmPrimarySource(request(phoneA_), answers.completion());
    ASSERT_EQ(presenter_.shown.size(), 1u) << "nothing confirmed yet, so the user is asked";
    presenter_.shown.front().respond(Presenter::firstButtonResponse);
    EXPECT_EQ(answers.values, std::vector<bool>{true});
    EXPECT_EQ(confirmation_.confirmedPrimarySource(), phoneA_);
    EXPECT_TRUE(logText().contains(QStringLiteral("[I] ")));
    EXPECT_EQ(logText().count(QStringLiteral("[PhoneSource] Primary source confirmation accepted")), 1);
}

TEST_F(PrimarySourceConfirmationTest, QuestionExpiresWhenTheCandidateStopsBeingCurrent) {
    bool current = true;
    auto candidate = request(phoneA_);
    candidate.isStillValid = [&current] { return current; };
    Answers answers;
    confirmation_.confirmPrimarySource(candidate, answers.completion());
    ASSERT_EQ(presenter_.shown.size(), 1u);
    current = false;
    presenter_.shown.front().respond(Presenter::firstButtonResponse);
    EXPECT_EQ(answers.values, std::vector<bool>{false});
    EXPECT_EQ(confirmation_.confirmedPrimarySource(), std::nullopt);
}

TEST_F(PrimarySourceConfirmationTest, RepeatedOrLateAnswersCompleteOnce) {
    Answers answers;
    confirmation_.confirmPrimarySource(request(phoneA_), answers.completion());
    ASSERT_EQ(presenter_.shown.size(), 1u);
    presenter_.shown.front().respond(Presenter::firstButtonResponse);
    presenter_.shown.front().respond(Presenter::secondButtonResponse);
    EXPECT_EQ(answers.values, std::vector<bool>{true});

    // The owner is gone by the time the user answers: refused, no crash.
    ScriptedPresenter presenter;
    Answers late;
    {
        PrimarySourceConfirmation shortLived(presenter, l10n_.manager(), logger_);
        shortLived.confirmPrimarySource(request(phoneB_), late.completion());
    }
    ASSERT_EQ(presenter.shown.size(), 1u);
    presenter.shown.front().respond(Presenter::firstButtonResponse);
    EXPECT_EQ(late.values, std::vector<bool>{false});
}

TEST(WidgetsPrimarySourceConfirmationPresenter, NoWindowAnswersFalseAtOnce) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        ASSERT_FALSE(window->isVisible()) << "another test left a window open";
    }
    WidgetsPrimarySourceConfirmationPresenter presenter;
    bool called = false;
    EXPECT_EQ(WidgetsPrimarySourceConfirmationPresenter::presentationWindow(), nullptr);
    EXPECT_FALSE(presenter.presentCriticalSheet({QStringLiteral("t"), QStringLiteral("i"), QStringLiteral("a"),
                                                 QStringLiteral("b")},
                                                [&called](int) { called = true; }));
    EXPECT_FALSE(called);

    QWidget hiddenWindow;  // exists but is not shown
    QWidget minimised;
    minimised.showMinimized();
    if (minimised.isMinimized()) {
        EXPECT_EQ(WidgetsPrimarySourceConfirmationPresenter::presentationWindow(), nullptr);
    }
}

TEST(WidgetsPrimarySourceConfirmationPresenter, SheetGoesOnTheTopLevelWindowAndAnswers) {
    QWidget main;
    main.show();
    QWidget dialog(&main, Qt::Dialog);
    dialog.show();
    dialog.activateWindow();
    EXPECT_EQ(WidgetsPrimarySourceConfirmationPresenter::presentationWindow(), &main);

    WidgetsPrimarySourceConfirmationPresenter presenter;
    std::vector<int> responses;
    ASSERT_TRUE(presenter.presentCriticalSheet(
        {QStringLiteral("Title"), QStringLiteral("<b>Phone</b>"), QStringLiteral("Switch & Go"), QStringLiteral("Cancel")},
        [&responses](int response) { responses.push_back(response); }));
    auto* box = main.findChild<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    }
    const QList<QAbstractButton*> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    QAbstractButton* switchButton = nullptr;
    for (QAbstractButton* button : buttons) {
        if (box->buttonRole(button) == QMessageBox::AcceptRole) {
            switchButton = button;
        }
    }
    ASSERT_NE(switchButton, nullptr);
    EXPECT_EQ(switchButton->text(), QStringLiteral("Switch && Go"));
    EXPECT_TRUE(responses.empty());
    switchButton->click();
    EXPECT_EQ(responses, std::vector<int>{Presenter::firstButtonResponse});
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(responses.size(), 1u) << "closing after the answer does not answer again";

    // A sheet closed with its window counts as the second button.
    ASSERT_TRUE(presenter.presentCriticalSheet({QStringLiteral("T"), QStringLiteral("I"), QStringLiteral("A"), QStringLiteral("B")},
                                               [&responses](int response) { responses.push_back(response); }));
    delete main.findChild<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(responses, (std::vector<int>{Presenter::firstButtonResponse, Presenter::secondButtonResponse}));
}

}  // namespace
}  // namespace framewell
