#include "platform/ProcStatProcessLoad.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using framewell::platform::ProcStatProcessLoad;
using framewell::platform::VirtualClock;
using framewell::test::TempDir;
using framewell::test::writeFileUnder;

namespace {

// A /proc/self/stat line with the given user and system ticks; the command
// name carries spaces and a ')' as real ones may.
QByteArray statLine(unsigned long long user, unsigned long long system) {
    return QByteArray("4242 (ravik (worker) 1) S 1 4242 4242 0 -1 4194560 3000 0 0 0 ") +
           QByteArray::number(user) + ' ' + QByteArray::number(system) +
           " 0 0 20 0 12 0 1234 567890 1000 18446744073709551615 1 1 0 0 0 0 0 4096 0 0 0 0 17 3 0 0 0 0 0\n";
}

}  // namespace

TEST(ProcStatProcessLoad, ParsesTicksAfterTheLastParenthesis) {
    struct Case {
        QByteArray line;
        std::optional<std::uint64_t> ticks;
    };
    const Case cases[] = {
        {statLine(150, 50), 200},
        {"1 (init) S 0 1 1 0 -1 4194560 100 0 0 0 7 3 0 0 20 0 1 0 5 0 0\n", 10},
        {"no parenthesis here", std::nullopt},
        {"1 (short) S 0 1", std::nullopt},
        {"1 (bad) S 0 1 1 0 -1 4194560 100 0 0 0 x 3 0 0\n", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProcStatProcessLoad::processTicks(c.line), c.ticks) << c.line.constData();
    }
}

TEST(ProcStatProcessLoad, LoadIsTheTickDeltaOverMonotonicTime) {
    TempDir root;
    VirtualClock clock;
    ProcStatProcessLoad load(root.path(), clock, 100, 4);
    writeFileUnder(root.path(), QStringLiteral("proc/self/stat"), statLine(1000, 500));
    EXPECT_EQ(load.sampleCPUPercent(), 0.0) << "the first sample only sets the baseline";

    struct Step {
        unsigned long long user;
        unsigned long long system;
        std::chrono::milliseconds elapsed;
        double percent;
    };
    const Step steps[] = {
        {1300, 500, 3s, 100.0},       // 300 ticks = 3 s busy in 3 s: one processor
        {1800, 520, 2s, 260.0},       // 5.2 s busy in 2 s
        {1800, 520, 3s, 0.0},         // idle
        {3000, 1520, 1s, 400.0},      // 22 s in 1 s: capped at 4 processors
        {3000, 1520, 0ms, 0.0},       // no time passed
        {100, 0, 1s, 0.0},            // counter went back: not this process
        {250, 50, 1s, 200.0},         // measured from the new baseline
    };
    for (const Step& step : steps) {
        writeFileUnder(root.path(), QStringLiteral("proc/self/stat"), statLine(step.user, step.system));
        clock.advance(step.elapsed);
        EXPECT_DOUBLE_EQ(load.sampleCPUPercent(), step.percent) << step.user << "+" << step.system;
    }
}

TEST(ProcStatProcessLoad, UnreadableStatKeepsTheBaseline) {
    TempDir root;
    VirtualClock clock;
    ProcStatProcessLoad load(root.path(), clock, 100, 2);
    EXPECT_EQ(load.sampleCPUPercent(), 0.0);
    writeFileUnder(root.path(), QStringLiteral("proc/self/stat"), statLine(0, 0));
    EXPECT_EQ(load.sampleCPUPercent(), 0.0);
    writeFileUnder(root.path(), QStringLiteral("proc/self/stat"), "garbage");
    clock.advance(1s);
    EXPECT_EQ(load.sampleCPUPercent(), 0.0);
    writeFileUnder(root.path(), QStringLiteral("proc/self/stat"), statLine(50, 50));
    clock.advance(1s);
    EXPECT_DOUBLE_EQ(load.sampleCPUPercent(), 50.0) << "100 ticks over the 2 s since the last good sample";
    EXPECT_EQ(load.processorCount(), 2);
}

TEST(ProcStatProcessLoad, RunningSystemGivesAPlausibleReading) {
    ProcStatProcessLoad load;
    EXPECT_GE(load.processorCount(), 1);
    load.sampleCPUPercent();
    const double percent = load.sampleCPUPercent();
    EXPECT_GE(percent, 0.0);
    EXPECT_LE(percent, 100.0 * load.processorCount());
}
