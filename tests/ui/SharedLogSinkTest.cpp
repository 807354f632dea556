#include "app/FileLogger.h"
#include "platform/ManualScheduler.h"
#include "support/FakeFileReveal.h"
#include "support/FakeSystemLog.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"
#include "ui/main-window/MainWindowReporter.h"
#include "ui/main-window/SharedLogSink.h"

#include <QDir>

#include <gtest/gtest.h>

namespace framewell::test {
namespace {

class SharedLogSinkTest : public ::testing::Test {
protected:
    TempDir dir;
    QString path = dir.file(QStringLiteral("ravik_capture.log"));
    platform::VirtualClock clock{platform::WallTime{std::chrono::seconds{1'772'917'495}}};
    FileLogger logger{path, clock};
    FakeSystemLog systemLog;
    SharedLogSink sink{logger, systemLog};
};

TEST_F(SharedLogSinkTest, EveryWriteReachesItsDestinationInCallOrder) {
    sink.appendRaw(QStringLiteral("\n\n=== Session Start — v1.0(7) — x ===\n"));
    sink.log(QStringLiteral("W"), QStringLiteral("Capture"), QStringLiteral("slow"));
    sink.appendRaw(QStringLiteral("[x] raw\n"));
    sink.systemLog(QStringLiteral("ContentView"), QStringLiteral("hello"));
    logger.flush();
    const QString expected = QStringLiteral("\n\n=== Session Start — v1.0(7) — x ===\n") +
                             logger.formatLine(QStringLiteral("W"), QStringLiteral("Capture"), QStringLiteral("slow")) +
                             QStringLiteral("[x] raw\n");
    EXPECT_EQ(QString::fromUtf8(contentOf(path)), expected);
    EXPECT_EQ(systemLog.entries, QStringList{QStringLiteral("[ContentView] hello")});
}

TEST_F(SharedLogSinkTest, StatusLogLinesLeaveTheHomeFolderOutOfEveryDestination) {
    platform::ManualScheduler scheduler{clock};
    FakeFileReveal reveal;
    MainWindowReporter reporter(scheduler, sink, reveal, {});
    const QString home = QDir::cleanPath(QDir::homePath());
    ASSERT_GT(home.size(), 1);
    reporter.appendLog(QStringLiteral("Saved ") + home + QStringLiteral("/Movies/clip.mp4"));
    logger.flush();
    ASSERT_EQ(systemLog.entries.size(), 1);
    EXPECT_EQ(systemLog.entries.front(), QStringLiteral("[ContentView] Saved ~/Movies/clip.mp4"));
    const QString file = QString::fromUtf8(contentOf(path));
    EXPECT_FALSE(file.contains(home + QLatin1Char('/'))) << file.toStdString();
    EXPECT_EQ(file.count(QStringLiteral("Saved ~/Movies/clip.mp4\n")), 2) << file.toStdString();
}

}  // namespace
}  // namespace framewell::test
