#include "app/BuildInfo.h"
#include "app/FileLogger.h"
#include "support/FileFixtures.h"
#include "support/LogFileFixtures.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

using namespace framewell;
using namespace std::chrono_literals;
using framewell::platform::VirtualClock;
using framewell::platform::WallTime;

namespace {

// 2026-03-07 21:04:55.318 UTC
const WallTime kSample = WallTime{std::chrono::seconds{1772917495} + 318ms};

class FileLoggerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    test::TempDir dir;
    VirtualClock clock{kSample};
    QString path = dir.file(QStringLiteral("ravik_capture.log"));
};

}  // namespace

TEST_F(FileLoggerTest, LineHasTheExactFormat) {
    FileLogger logger(path, clock);
    const QString stamp = QString::fromUtf8(build::buildStamp);
    EXPECT_FALSE(stamp.contains(QLatin1Char(']')));
    EXPECT_FALSE(stamp.contains(QLatin1Char('\n')));
    EXPECT_EQ(logger.formatLine(QStringLiteral("W"), QStringLiteral("Capture"), QStringLiteral("[4K] ready")),
              QStringLiteral("[2026-03-07 21:04:55.318] [W] [") + stamp + QStringLiteral("] [Capture] [4K] ready\n"));
}

TEST_F(FileLoggerTest, TimeStampIsLocalTimeInAsciiDigits) {
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    clock.advance(1h);  // another second than the cached one
    FileLogger logger(path, clock);
    const QString line = logger.formatLine(QStringLiteral("I"), QStringLiteral("App"), QStringLiteral("x"));
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_TRUE(line.startsWith(QStringLiteral("[2026-03-08 07:04:55.318] [I] ["))) << line.toStdString();
}

TEST_F(FileLoggerTest, FirstLineCreatesAPrivateFileHoldingExactlyThatLine) {
    FileLogger logger(path, clock);
    logger.log(QStringLiteral("I"), QStringLiteral("App"), QStringLiteral("hello ünïcode"));
    logger.flush();
    EXPECT_EQ(test::contentOf(path), logger.formatLine(QStringLiteral("I"), QStringLiteral("App"),
                                                QStringLiteral("hello ünïcode")).toUtf8());
    EXPECT_EQ(test::modeOf(path), 0600u);
}

TEST_F(FileLoggerTest, LinesArriveInCallOrderFromEveryThread) {
    FileLogger logger(path, clock);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i) {
                logger.log(QStringLiteral("I"), QStringLiteral("T%1").arg(t), QString::number(i));
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const QStringList lines = logger.recentLogText(1000).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 400);
    for (int t = 0; t < 4; ++t) {
        int expected = 0;
        const QString tag = QStringLiteral("] [T%1] ").arg(t);
        for (const QString& line : lines) {
            if (line.contains(tag)) {
                EXPECT_TRUE(line.endsWith(tag + QString::number(expected)));
                ++expected;
            }
        }
        EXPECT_EQ(expected, 100);
    }
}

TEST_F(FileLoggerTest, RotationHappensOnlyPastTheLimitAndKeepsWholeLines) {
    struct Case {
        qint64 sizeBefore;
        bool cut;
    };
    for (const Case c : {Case{FileLogger::maxBytes, false}, Case{FileLogger::maxBytes + 1, true}}) {
        SCOPED_TRACE(c.sizeBefore);
        const QByteArray before = test::numberedLines(c.sizeBefore);
        test::writeFile(path, before);
        FileLogger logger(path, clock);
        logger.log(QStringLiteral("I"), QStringLiteral("App"), QStringLiteral("after"));
        logger.flush();
        const QByteArray line = logger.formatLine(QStringLiteral("I"), QStringLiteral("App"),
                                                  QStringLiteral("after")).toUtf8();
        const QByteArray after = test::contentOf(path);
        if (!c.cut) {
            EXPECT_EQ(after, before + line);
            continue;
        }
        // The kept part starts right after the first line end at or after
        // size - keepBytes, so it is at most 1 MiB and begins with a whole line.
        const qsizetype cut = before.indexOf('\n', c.sizeBefore - FileLogger::keepBytes) + 1;
        EXPECT_EQ(after, before.mid(cut) + line);
        EXPECT_LE(after.size() - line.size(), FileLogger::keepBytes);
        EXPECT_TRUE(after.startsWith("line "));
    }
}

TEST_F(FileLoggerTest, CutInsideOneHugeMultibyteLineStillReads) {
    // 3-byte characters and no line end at all: the cut must land on a
    // character boundary so the readers still have something to show.
    QByteArray before = QStringLiteral("€").repeated(FileLogger::maxBytes / 3 + 1).toUtf8();
    before.append("xx");  // total not a multiple of 3: the raw offset falls inside a character
    test::writeFile(path, before);
    FileLogger logger(path, clock);
    logger.log(QStringLiteral("E"), QStringLiteral("App"), QStringLiteral("boom"));
    const QString text = logger.recentLogText(5);
    ASSERT_NE(text, QStringLiteral("(no logs)"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("€€€")));
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
    EXPECT_LE(QFileInfo(path).size(), FileLogger::keepBytes + 200);
}

TEST_F(FileLoggerTest, RecentLogTextRules) {
    FileLogger logger(path, clock);
    EXPECT_EQ(logger.recentLogText(10), QStringLiteral("(no logs)"));  // no file
    test::writeFile(path, "");
    EXPECT_EQ(logger.recentLogText(10), QString());  // empty file: empty text, not "(no logs)"
    test::writeFile(path, "a\n\n\nb\nc\n");
    struct Case {
        qsizetype n;
        const char* expected;
    };
    for (const Case c : {Case{0, ""}, Case{1, "c"}, Case{2, "b\nc"}, Case{50, "a\nb\nc"}}) {
        EXPECT_EQ(logger.recentLogText(c.n), QString::fromUtf8(c.expected)) << c.n;
    }
    test::writeFile(path, "ok\n\xC3(\nlast\n");  // invalid UTF-8 in the middle
    EXPECT_EQ(logger.recentLogText(3), QStringLiteral("ok\n\uFFFD(\nlast"));
}

TEST_F(FileLoggerTest, ReadLogTailKeepsSupportLinesAndDropsNoise) {
    FileLogger logger(path, clock);
    EXPECT_EQ(logger.readLogTail(30), QStringLiteral("(no logs)"));
    struct Case {
        const char* line;
        bool kept;
    };
    const Case cases[] = {
        {"[t] [E] [b] [Capture] session failed", true},
        {"[t] [I] [b] [Capture] device connected", true},
        {"[t] [I] [b] [Audio] an error happened", true},       // keywords ignore case
        {"[t] [E] [b] [Capture] fps=59.9", false},            // noise wins over keywords
        {"[t] [I] [b] [Capture] FPS=60 recording", true},     // noise markers keep their case
        {"[t] [W] [b] [Audio] audioRMS low", false},
        {"[t] [I] [b] [UI] button pressed", false},           // no keyword
        {"[t] [I] [b] [Rec] Recording stopped", true},
    };
    QByteArray text;
    for (const Case& c : cases) {
        text += c.line;
        text += '\n';
    }
    test::writeFile(path, text);
    QStringList expected;
    for (const Case& c : cases) {
        if (c.kept) {
            expected << QString::fromUtf8(c.line);
        }
    }
    EXPECT_EQ(logger.readLogTail(30), expected.join(QLatin1Char('\n')));
    EXPECT_EQ(logger.readLogTail(1), expected.last());
    EXPECT_EQ(logger.readLogTail(0), QString());
}

TEST_F(FileLoggerTest, ReadLogTailLooksOnlyAtTheLast500Lines) {
    QByteArray text = "[t] [E] [b] [App] very old failure\n";
    for (int i = 0; i < 500; ++i) {
        text += "[t] [I] [b] [UI] idle " + QByteArray::number(i) + "\n";
    }
    test::writeFile(path, text);
    FileLogger logger(path, clock);
    EXPECT_EQ(logger.readLogTail(30), QString());
}

TEST_F(FileLoggerTest, ReaderSeesTheLineLoggedJustBefore) {
    FileLogger logger(path, clock);
    logger.log(QStringLiteral("I"), QStringLiteral("App"), QStringLiteral("first"));
    logger.logError(QStringLiteral("[Recording] write failed"), QStringLiteral("Recording"));
    logger.logError(QStringLiteral("[Recording] open failed"), QStringLiteral("Recording"),
                    QStringLiteral("No space left on device"));
    const QStringList lines = logger.recentLogText(3).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[App] first")));
    EXPECT_TRUE(lines[1].contains(QStringLiteral("] [E] [")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[Recording] [Recording] write failed")));
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("[Recording] open failed | No space left on device")));
}

TEST_F(FileLoggerTest, LineWithoutExactUtf8FormIsDropped) {
    FileLogger logger(path, clock);
    logger.log(QStringLiteral("I"), QStringLiteral("App"), QString(QChar(0xD800)) + QStringLiteral("broken"));
    logger.log(QStringLiteral("I"), QStringLiteral("App"), QStringLiteral("fine"));
    const QString text = logger.recentLogText(10);
    EXPECT_FALSE(text.contains(QStringLiteral("broken")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("[App] fine")));
}
