#include "app/FileLogger.h"
#include "support/FileFixtures.h"
#include "support/LogFileFixtures.h"
#include "support/TempDir.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using namespace framewell;

namespace {

class FileLoggerSessionTrimTest : public ::testing::Test {
protected:
    test::TempDir dir;
    QString path = dir.file(QStringLiteral("ravik_capture.log"));
};

}  // namespace

TEST_F(FileLoggerSessionTrimTest, TrimKeepsTheLastMebibyteFromTheFirstWholeLine) {
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray expected;
    };
    const QByteArray exactLimit = test::mixedLogLines(FileLogger::sessionTrimBytes);
    const QByteArray oneOver = test::mixedLogLines(FileLogger::sessionTrimBytes + 1);
    // 100-byte lines and a last one of 76 bytes: the last MiB starts exactly
    // at a line start, and that whole line is dropped too, as `tail -n +2`
    // drops it.
    const QByteArray alignedTail = test::numberedLines(3'000'000) + QByteArray(75, 'x') + '\n';
    ASSERT_EQ(alignedTail.at(alignedTail.size() - FileLogger::keepBytes - 1), '\n');
    // No line end in the last MiB: the kept part starts at a character, not
    // inside one.
    const QByteArray oneLine = "first\n" + QStringLiteral("€").repeated(1'000'000).toUtf8();
    const qsizetype firstWholeCharacter = oneLine.size() - FileLogger::keepBytes +
                                          (3 - (oneLine.size() - FileLogger::keepBytes - 6) % 3) % 3;
    const std::vector<Case> cases{
        {"exactly 2 MiB stays untouched", exactLimit, exactLimit},
        {"one byte over 2 MiB is cut", oneOver, test::tailWithoutFirstLine(oneOver, FileLogger::keepBytes)},
        {"a tail starting at a line start loses that line", alignedTail,
         alignedTail.right(FileLogger::keepBytes).mid(100)},
        {"a tail without a line end keeps whole characters", oneLine, oneLine.mid(firstWholeCharacter)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(path, c.before);
        FileLogger logger(path);
        logger.trimForSession();
        logger.flush();
        const QByteArray after = test::contentOf(path);
        EXPECT_EQ(after.size(), c.expected.size());
        EXPECT_TRUE(after == c.expected);
    }
}

TEST_F(FileLoggerSessionTrimTest, TrimLeavesAMissingFileMissing) {
    FileLogger logger(path);
    logger.trimForSession();
    logger.flush();
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(FileLoggerSessionTrimTest, RawTextLinesAndTrimReachTheFileInCallOrder) {
    const QByteArray before = test::mixedLogLines(FileLogger::sessionTrimBytes - 3);
    test::writeFile(path, before);
    const platform::VirtualClock clock;  // the line's stamp is computed again below
    FileLogger logger(path, clock);
    // The banner pushes the file past 2 MiB only once written: the trim,
    // called next, must see it, and the line after must follow the cut.
    logger.appendRaw(QStringLiteral("\n\n=== é ===\n"));
    logger.trimForSession();
    logger.log(QStringLiteral("I"), QStringLiteral("ContentView"), QStringLiteral("after"));
    logger.flush();
    const QByteArray banner = QStringLiteral("\n\n=== é ===\n").toUtf8();
    const QByteArray line =
        logger.formatLine(QStringLiteral("I"), QStringLiteral("ContentView"), QStringLiteral("after")).toUtf8();
    EXPECT_TRUE(test::contentOf(path) == test::tailWithoutFirstLine(before + banner, FileLogger::keepBytes) + line);
}

TEST_F(FileLoggerSessionTrimTest, RawTextCreatesAPrivateFileAndIsWrittenAsItStands) {
    FileLogger logger(path);
    logger.appendRaw(QString());
    logger.appendRaw(QStringLiteral("[2026-03-07 21:04:55.318] ~/clip.mp4 ready\n"));
    logger.appendRaw(QStringLiteral("no line end"));
    logger.flush();
    EXPECT_EQ(test::contentOf(path), QByteArray("[2026-03-07 21:04:55.318] ~/clip.mp4 ready\nno line end"));
    EXPECT_EQ(test::modeOf(path), 0600u);
}
