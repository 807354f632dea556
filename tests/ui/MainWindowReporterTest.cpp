#include "ui/MainWindowModelFixture.h"

#include <QDir>
#include <QRegularExpression>

#include <chrono>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;

class MainWindowReporterTest : public MainWindowModelFixture {
protected:
    void SetUp() override { model = makeModel(); }

    // Advances virtual time to `at` seconds after the start of the test.
    void advanceTo(double at) {
        const auto target = std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(at));
        scheduler.advance(target - elapsed);
        elapsed = target;
    }
    bool shown() const { return model->reporter().isToastShown(); }

    std::unique_ptr<MainWindowModel> model;
    platform::Duration elapsed{0};
};

TEST_F(MainWindowReporterTest, ToastsHideByTheirOwnTimers) {
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/tmp/clip.mp4"));
    struct Step {
        double at;
        enum { plain, url, hoverIn, hoverOut, action, check } what;
        bool expectShown = false;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"a second toast at 1 s hides at 3 s",
         {{0, Step::plain}, {1, Step::plain}, {2.9, Step::check, true}, {3.0, Step::check, false}}},
        {"a toast with a file stays 6 s", {{0, Step::url}, {5.9, Step::check, true}, {6.0, Step::check, false}}},
        {"a plain toast after a file toast takes the plain delay",
         {{0, Step::url}, {1, Step::plain}, {2.9, Step::check, true}, {3.0, Step::check, false}}},
        {"hovered from 1.9 s to 10 s hides at 12 s",
         {{0, Step::plain},
          {1.9, Step::hoverIn},
          {9.9, Step::check, true},
          {10, Step::hoverOut},
          {11.9, Step::check, true},
          {12, Step::check, false}}},
        {"the action hides at once", {{0, Step::url}, {1, Step::action}, {1, Step::check, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model = makeModel();
        elapsed = {};
        for (const Step& step : c.steps) {
            advanceTo(step.at);
            switch (step.what) {
            case Step::plain:
                model->showToast(QStringLiteral("plain"));
                break;
            case Step::url:
                model->showToast(QStringLiteral("saved"), file);
                break;
            case Step::hoverIn:
                model->reporter().setToastHovered(true);
                break;
            case Step::hoverOut:
                model->reporter().setToastHovered(false);
                break;
            case Step::action:
                model->reporter().performToastAction();
                break;
            case Step::check:
                EXPECT_EQ(shown(), step.expectShown) << "at " << step.at << " s";
                break;
            }
        }
        scheduler.advance(60s);
    }
}

TEST_F(MainWindowReporterTest, APlainToastClearsTheFileOfTheOneBefore) {
    model->showToast(QStringLiteral("saved"), QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4")));
    model->showToast(QStringLiteral("plain"));
    EXPECT_EQ(model->reporter().statusText(), QStringLiteral("plain"));
    EXPECT_FALSE(model->reporter().toastActionURL());
    model->reporter().performToastAction();
    EXPECT_TRUE(reveal.revealed.isEmpty());
    EXPECT_TRUE(shown());
}

TEST_F(MainWindowReporterTest, TheActionRevealsTheFileAndTheTextStays) {
    model->showToast(QStringLiteral("saved"), QUrl::fromLocalFile(QStringLiteral("/tmp/a.mp4")));
    model->reporter().performToastAction();
    EXPECT_EQ(reveal.revealed, QStringList{QStringLiteral("/tmp/a.mp4")});
    EXPECT_FALSE(shown());
    EXPECT_FALSE(model->reporter().toastActionURL());
    EXPECT_EQ(model->reporter().statusText(), QStringLiteral("saved"));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(MainWindowReporterTest, TheStatusLogKeepsTheNewest200LinesFirst) {
    for (int i = 0; i < 201; ++i) {
        model->appendLog(QStringLiteral("line %1").arg(i));
    }
    const QStringList& logs = model->reporter().logs();
    ASSERT_EQ(logs.size(), 200);
    const QRegularExpression form(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] line 200$"));
    EXPECT_TRUE(form.match(logs.front()).hasMatch()) << logs.front().toStdString();
    EXPECT_TRUE(logs.back().endsWith(QStringLiteral("] line 1")));
    // Every line reaches the system log, the log file and the file logger.
    EXPECT_EQ(sink.systemLines.size(), 201);
    EXPECT_EQ(sink.fileWrites.size(), 201);
    EXPECT_EQ(sink.loggerLines.back(), QStringLiteral("I|ContentView|line 200"));
    const QRegularExpression dated(
        QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] line 0\\n$"));
    EXPECT_TRUE(dated.match(sink.fileWrites.front()).hasMatch()) << sink.fileWrites.front().toStdString();
}

TEST_F(MainWindowReporterTest, AnEmptyMessageStillMakesALineAndClearingLeavesOne) {
    model->appendLog(QString());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\[[0-9:.]{12}\\] $")).match(model->reporter().logs().front()).hasMatch());
    model->reporter().clearLog();
    ASSERT_EQ(model->reporter().logs().size(), 1);
    EXPECT_TRUE(model->reporter().logs().front().endsWith(QStringLiteral("] Log cleared")));
}

TEST_F(MainWindowReporterTest, TheHomeFolderLeavesTheWindowAsATilde) {
    const QString home = QDir::cleanPath(QDir::homePath());
    model->appendLog(QStringLiteral("saved ") + home + QStringLiteral("/Videos/a.mp4"));
    for (const QString& line : QStringList{model->reporter().logs().front(), sink.fileWrites.front(),
                                           sink.loggerLines.front(), sink.systemLines.front()}) {
        EXPECT_FALSE(line.contains(home)) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("~/Videos/a.mp4"))) << line.toStdString();
    }
}

TEST_F(MainWindowReporterTest, TheSessionBannerTrimsFirstAndNamesTheVersion) {
    struct Case {
        MainWindowReporter::BundleVersion bundle;
        QString opening;
    };
    for (const Case& c : {Case{{QStringLiteral("1.2.3"), QStringLiteral("45")}, QStringLiteral("v1.2.3(45) — ")},
                          Case{{std::nullopt, std::nullopt}, QStringLiteral("v?(?) — ")}}) {
        sink.fileWrites.clear();
        bundle = c.bundle;
        model = makeModel();
        model->appendSessionStartBanner();
        ASSERT_EQ(sink.fileWrites.size(), 2);
        EXPECT_EQ(sink.fileWrites[0], QStringLiteral("<trim>"));
        const QRegularExpression form(QStringLiteral("^\\n\\n=== Session Start — ") +
                                      QRegularExpression::escape(c.opening) +
                                      QStringLiteral("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ===\\n$"));
        EXPECT_TRUE(form.match(sink.fileWrites[1]).hasMatch()) << sink.fileWrites[1].toStdString();
        EXPECT_TRUE(model->reporter().logs().isEmpty());
        EXPECT_TRUE(sink.systemLines.isEmpty());
    }
}

}  // namespace
}  // namespace framewell::test
