// The session trim of the log file beside the shell's own way of keeping the
// last mebibyte of a file from its first whole line:
// `tail -c 1048576 f | tail -n +2`, run through bash.
#include "app/FileLogger.h"
#include "support/FileFixtures.h"
#include "support/LogFileFixtures.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace framewell;

namespace {

constexpr const char* kTailScript = "tail -c 1048576 \"$1\" | tail -n +2";

}  // namespace

TEST(LogSessionTrimPeerTest, TrimmedFileEqualsTheTailOfTailPipeline) {
    const auto bash = test::findTool(QStringLiteral("bash"));
    const auto tail = test::findTool(QStringLiteral("tail"));
    RAVIK_REQUIRE_PEER_TOOLS(bash && tail, "bash and tail");

    struct Case {
        const char* name;
        qint64 size;
        bool cut;
    };
    const Case cases[] = {
        {"2.5 MiB", 2'621'440, true},
        {"3 MiB", 3'145'728, true},
        {"exactly 2 MiB", 2'097'152, false},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray before = test::mixedLogLines(c.size);
        const QString original = dir.file(QStringLiteral("original.log"));
        const QString path = dir.file(QStringLiteral("ravik_capture.log"));
        test::writeFile(original, before);
        test::writeFile(path, before);

        {
            FileLogger logger(path);
            logger.trimForSession();
            logger.flush();
        }
        const QByteArray after = test::contentOf(path);
        if (!c.cut) {
            EXPECT_TRUE(after == before) << "a file of exactly 2 MiB was changed";
            continue;
        }
        const test::ToolRun run =
            test::runTool(*bash, {QStringLiteral("-c"), QString::fromLatin1(kTailScript), QStringLiteral("bash"), original});
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        ASSERT_FALSE(run.out.isEmpty());
        EXPECT_EQ(after.size(), run.out.size());
        EXPECT_TRUE(after == run.out) << "first difference at byte "
                                      << std::mismatch(after.begin(), after.end(), run.out.begin(), run.out.end()).first -
                                             after.begin();
    }
}
