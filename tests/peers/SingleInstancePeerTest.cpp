// Real processes racing for the single-instance lock: copies of a small child
// program, and the application executable itself. A copy that misbehaves
// fails the test; nothing here is skipped.
#include "platform/AppFolders.h"
#include "shell/SingleInstance.h"
#include "support/TaskRunner.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace framewell::test {
namespace {

constexpr int processBoundMs = 30'000;

// A copy of the single-instance child (children/SingleInstanceChild.cpp),
// built beside this test binary, claiming the lock in `folder`.
std::unique_ptr<QProcess> startChild(const QString& folder, const QString& urls) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/peer_child_SingleInstanceChild"),
                   QStringList{folder} + urls.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    EXPECT_TRUE(process->waitForStarted(processBoundMs)) << process->errorString().toStdString();
    return process;
}

TEST(SingleInstancePeerTest, OfTwoCopiesStartedAtOnceExactlyOneStaysAndReceivesTheOthersURLs) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TempDir temp;
        auto a = startChild(temp.path(), QStringLiteral("ravikcapture://auth/callback?state=a"));
        auto b = startChild(temp.path(), QStringLiteral("ravikcapture://auth/callback?state=b"));
        ASSERT_TRUE(a->waitForFinished(processBoundMs));
        ASSERT_TRUE(b->waitForFinished(processBoundMs));
        const QString outA = QString::fromUtf8(a->readAllStandardOutput());
        const QString outB = QString::fromUtf8(b->readAllStandardOutput());
        EXPECT_EQ(a->exitCode(), 0) << outA.toStdString();
        EXPECT_EQ(b->exitCode(), 0) << outB.toStdString();

        const bool aStays = outA.contains(QStringLiteral("role=primary"));
        const QString& stays = aStays ? outA : outB;
        const QString& ends = aStays ? outB : outA;
        ASSERT_TRUE(stays.contains(QStringLiteral("role=primary")));
        ASSERT_TRUE(ends.contains(QStringLiteral("role=duplicate")));
        EXPECT_TRUE(ends.contains(QStringLiteral("delivered=1")));
        const QString expected = QStringLiteral("received=ravikcapture://auth/callback?state=") +
                                 (aStays ? QStringLiteral("b") : QStringLiteral("a"));
        EXPECT_TRUE(stays.contains(expected)) << stays.toStdString();
    }
}

TEST(SingleInstancePeerTest, ApplicationSecondCopyHandsOverAndEnds) {
    const QString executable =
        QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/ravik-framewell")).absoluteFilePath();
    // Built with this test: without it the test proves nothing.
    ASSERT_TRUE(QFileInfo(executable).isExecutable()) << executable.toStdString();
    TempDir temp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"HOME", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString folder = temp.file(QString::fromLatin1(variable));
        QDir().mkpath(folder);
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(variable), folder);
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString appFolder = platform::AppFolders::applicationFolderName(platform::bundleIdentifier());
    const QString lockPath = temp.file(QStringLiteral("XDG_RUNTIME_DIR/") + appFolder + QStringLiteral("/") +
                                       QString::fromLatin1(SingleInstance::lockFileName));
    const QString logPath =
        temp.file(QStringLiteral("XDG_DATA_HOME/") + appFolder + QStringLiteral("/Logs/ravik_capture.log"));

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(executable, {});
    ASSERT_TRUE(first.waitForStarted(processBoundMs));
    const bool locked = runEventLoopUntil([&] { return QFileInfo::exists(lockPath); });
    if (!locked) {
        first.kill();
        first.waitForFinished(processBoundMs);
    }
    ASSERT_TRUE(locked) << "the first copy never took the single-instance lock";

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(executable, {QStringLiteral("ravikcapture://auth/callback?code=c&state=s")});
    ASSERT_TRUE(second.waitForFinished(processBoundMs));
    const std::string secondErrors = second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << secondErrors;
    EXPECT_EQ(second.exitCode(), 0) << secondErrors;

    const auto logHas = [&logPath](const QString& text) {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
    };
    EXPECT_TRUE(runEventLoopUntil([&] { return logHas(QStringLiteral("[Single Instance] activation request urls=1")); }));
    EXPECT_TRUE(logHas(QStringLiteral("[Single Instance] duplicate pid=")));
    EXPECT_FALSE(logHas(QStringLiteral("code=c")));  // the one-time code never reaches the log
    EXPECT_EQ(first.state(), QProcess::Running);  // the copy that was there stays

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(processBoundMs));
}

}  // namespace
}  // namespace framewell::test
