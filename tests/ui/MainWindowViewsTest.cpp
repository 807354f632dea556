#include "MainWindowModelFixture.h"

#include "ui/main-window/MainWindow.h"
#include "ui/main-window/MainWindowContent.h"
#include "ui/main-window/StatusStrip.h"
#include "ui/main-window/ToastBand.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include <chrono>
#include <optional>
#include <utility>

namespace framewell::test {
namespace {

using namespace std::chrono_literals;

// The main window's views over a model on virtual time: the preview stage is
// a plain widget standing in for the engine's preview.
class MainWindowViewsTest : public MainWindowModelFixture {
protected:
    MainWindowContent* makeContent() {
        preview = new QWidget;
        content = new MainWindowContent(makeModel(), preview, l10n.manager());
        content->resize(800, 500);
        content->show();
        return content;
    }
    ~MainWindowViewsTest() override { delete content; }

    template <typename T>
    T* child(const QWidget& parent, const char* name) const {
        return parent.findChild<T*>(QString::fromLatin1(name));
    }
    void hover(QWidget& widget, bool entered) {
        if (entered) {
            QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QApplication::sendEvent(&widget, &event);
        } else {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(&widget, &event);
        }
    }

    QWidget* preview = nullptr;
    MainWindowContent* content = nullptr;
};

TEST_F(MainWindowViewsTest, TheBandShowsTheToastAndOffersTheFileOnlyWhenThereIsOne) {
    struct Case {
        const char* name;
        std::optional<QUrl> url;
        bool offersFile;
        std::chrono::seconds shownFor;
    };
    const QUrl file = QUrl::fromLocalFile(QStringLiteral("/videos/take.mp4"));
    for (const Case& c : {Case{"plain", std::nullopt, false, 2s}, Case{"file", file, true, 6s}}) {
        SCOPED_TRACE(c.name);
        makeContent();
        ToastBand& band = *content->toastBand();
        EXPECT_FALSE(band.isVisible());
        content->model().showToast(QStringLiteral("Saved"), c.url);
        EXPECT_TRUE(band.isVisible());
        EXPECT_EQ(child<QLabel>(band, "toastText")->text(), QStringLiteral("Saved"));
        const QPushButton* action = child<QPushButton>(band, "toastAction");
        EXPECT_EQ(action->isVisible(), c.offersFile);
        EXPECT_EQ(action->text(), QStringLiteral("common.open_in_finder"));  // the table echoes keys
        EXPECT_EQ(band.parentWidget()->objectName(), QStringLiteral("previewStage"));
        EXPECT_TRUE(band.parentWidget()->rect().contains(band.geometry()));  // over the stage, inside it

        scheduler.advance(c.shownFor - 1ms);
        EXPECT_TRUE(band.isVisible());
        scheduler.advance(1ms);
        EXPECT_FALSE(band.isVisible());
        delete std::exchange(content, nullptr);
    }
}

TEST_F(MainWindowViewsTest, TheBandsButtonRevealsTheFileAndHidesTheToast) {
    makeContent();
    ToastBand& band = *content->toastBand();
    content->model().showToast(QStringLiteral("Saved"), QUrl::fromLocalFile(QStringLiteral("/videos/take.mp4")));
    child<QPushButton>(band, "toastAction")->click();
    EXPECT_EQ(reveal.revealed, QStringList{QStringLiteral("/videos/take.mp4")});
    EXPECT_FALSE(band.isVisible());
}

TEST_F(MainWindowViewsTest, APointerOnTheBandKeepsTheToastUntilTwoSecondsAfterItLeaves) {
    makeContent();
    ToastBand& band = *content->toastBand();
    content->model().showToast(QStringLiteral("Saved"));
    hover(band, true);
    scheduler.advance(10s);
    EXPECT_TRUE(band.isVisible());
    hover(band, false);
    scheduler.advance(2s - 1ms);
    EXPECT_TRUE(band.isVisible());
    scheduler.advance(1ms);
    EXPECT_FALSE(band.isVisible());
}

TEST_F(MainWindowViewsTest, TheStripShowsTheSignalAndWhileRecordingItsTimeAndSize) {
    struct Case {
        const char* name;
        bool recording;
        bool running;
        QString signal;
        QString color;
        QString elapsed;  // empty: not shown
        QString size;
    };
    const Case cases[] = {
        {"recording", true, true, QStringLiteral("signal.recording"), QStringLiteral("red"), QStringLiteral("01:05"),
         QStringLiteral("2.0 KB")},
        {"live", false, true, QStringLiteral("signal.normal"), QStringLiteral("green"), {}, {}},
        {"no device", false, false, QStringLiteral("signal.standby"), QStringLiteral("grey"), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facts = {};
        facts.engine.isRecording = c.recording;
        facts.engine.isRunning = c.running;
        facts.engine.hasLiveFrame = c.running;
        facts.engine.recordingDuration = 65.9;
        facts.engine.recordedFileSize = 2048;
        makeContent();
        content->model().sync();
        const StatusStrip& strip = *content->statusStrip();
        EXPECT_EQ(child<QLabel>(strip, "signalText")->text(), c.signal);
        EXPECT_EQ(child<QLabel>(strip, "recordingIndicator")->property("statusColor").toString(), c.color);
        const QLabel* elapsed = child<QLabel>(strip, "elapsedText");
        const QLabel* size = child<QLabel>(strip, "sizeText");
        EXPECT_EQ(elapsed->isVisible(), !c.elapsed.isEmpty());
        EXPECT_EQ(size->isVisible(), !c.size.isEmpty());
        if (!c.elapsed.isEmpty()) {
            EXPECT_EQ(elapsed->text(), c.elapsed);
            EXPECT_EQ(size->text(), c.size);
        }
        delete std::exchange(content, nullptr);
    }
}

TEST_F(MainWindowViewsTest, ThePreviewIsMadeOnceAndSyncsNeverReplaceIt) {
    makeContent();
    const QPointer<QWidget> made = preview;
    for (int turn = 0; turn < 5; ++turn) {
        facts.engine.isRecording = turn % 2 == 0;
        content->model().requestSync();
        content->model().requestSync();
        scheduler.runPending();
    }
    ASSERT_FALSE(made.isNull());
    EXPECT_EQ(content->preview(), made.data());
    EXPECT_TRUE(content->isAncestorOf(made.data()));
}

TEST_F(MainWindowViewsTest, TheMainWindowIsIdentifiedMainAndItsAppearanceOpensNoSession) {
    makeContent();
    MainWindow window(content, *content);
    content = nullptr;  // the window owns it now
    EXPECT_EQ(window.objectName(), QStringLiteral("main"));
    window.show();
    window.hide();
    window.show();
    // The session's banner is the launch's, not the window's.
    EXPECT_TRUE(sink.fileWrites.filter(QStringLiteral("=== Session Start")).isEmpty())
        << sink.fileWrites.join(QLatin1Char('|')).toStdString();
}

}  // namespace
}  // namespace framewell::test
