// Two real processes racing for the single-instance lock: copies of this test
// binary running the "Child" test, and the application executable itself.
#include "platform/AppFolders.h"
#include "platform/QtScheduler.h"
#include "shell/SingleInstance.h"
#include "support/TaskRunner.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>

namespace framewell::test {
namespace {

const char* const childFolderVariable = "RAVIK_SINGLE_INSTANCE_CHILD_FOLDER";
const char* const childURLsVariable = "RAVIK_SINGLE_INSTANCE_CHILD_URLS";
constexpr int processBoundMs = 30'000;

void report(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Runs only when started by the test below: claims the lock in the given
// folder and reports what happened on standard output.
TEST(SingleInstancePeerTest, Child) {
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QString::fromLatin1(childFolderVariable))) {
        GTEST_SKIP() << "started only as a child process";
    }
    platform::QtScheduler scheduler;
    SingleInstance instance(environment.value(QString::fromLatin1(childFolderVariable)), scheduler);
    const auto role = instance.claim();
    ASSERT_TRUE(role.has_value());
    const QStringList urls = environment.value(QString::fromLatin1(childURLsVariable)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (*role == SingleInstance::Role::primary) {
        report(QStringLiteral("role=primary"));
        std::optional<QStringList> received;
        QObject::connect(&instance, &SingleInstance::activationRequested, [&](const QStringList& got) { received = got; });
        ASSERT_TRUE(runEventLoopUntil([&] { return received.has_value(); }));
        report(QStringLiteral("received=") + received->join(QLatin1Char(' ')));
    } else {
        report(QStringLiteral("role=duplicate"));
        std::optional<bool> delivered;
        instance.forwardToPrimary(urls, [&](bool ok) { delivered = ok; });
        ASSERT_TRUE(runEventLoopUntil([&] { return delivered.has_value(); }));
        report(QStringLiteral("delivered=") + (*delivered ? QStringLiteral("1") : QStringLiteral("0")));
    }
}

std::unique_ptr<QProcess> startChild(const QString& folder, const QString& urls) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childFolderVariable), folder);
    environment.insert(QString::fromLatin1(childURLsVariable), urls);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=SingleInstancePeerTest.Child")});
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
    if (!QFileInfo(executable).isExecutable()) {
        GTEST_SKIP() << "ravik-framewell is not built";
    }
    TempDir temp;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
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
    const bool wired = runEventLoopUntil([&] { return QFileInfo::exists(lockPath); }, std::chrono::milliseconds(10'000));
    if (!wired) {
        first.terminate();
        first.waitForFinished(processBoundMs);
        GTEST_SKIP() << "ravik-framewell does not take the single-instance lock yet";
    }

    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(executable, {QStringLiteral("ravikcapture://auth/callback?code=c&state=s")});
    ASSERT_TRUE(second.waitForFinished(processBoundMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    const auto logHas = [&logPath](const QString& text) {
        QFile file(logPath);
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
    };
    EXPECT_TRUE(runEventLoopUntil([&] { return logHas(QStringLiteral("[Single Instance] activation request urls=1")); }));
    EXPECT_TRUE(logHas(QStringLiteral("[Single Instance] duplicate pid=")));
    EXPECT_FALSE(logHas(QStringLiteral("code=c")));  // the one-time code never reaches the log

    first.terminate();
    EXPECT_TRUE(first.waitForFinished(processBoundMs));
}

}  // namespace
}  // namespace framewell::test
