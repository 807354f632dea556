#include "platform/ProcMemoryPressure.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using framewell::platform::MemoryPressureLevel;
using framewell::platform::MemoryReading;
using framewell::platform::ProcMemoryPressure;
using framewell::test::TempDir;
using framewell::test::writeFileUnder;

namespace {

QByteArray meminfo(quint64 totalKiB, quint64 availableKiB) {
    return "MemTotal:       " + QByteArray::number(totalKiB) +
           " kB\n"
           "MemFree:          123456 kB\n"
           "MemAvailable:   " +
           QByteArray::number(availableKiB) +
           " kB\n"
           "Buffers:          10000 kB\n";
}

QByteArray pressure(double some, double full) {
    return "some avg10=" + QByteArray::number(some, 'f', 2) + " avg60=0.50 avg300=0.10 total=123456\n" +
           "full avg10=" + QByteArray::number(full, 'f', 2) + " avg60=0.00 avg300=0.00 total=4567\n";
}

constexpr quint64 total16GiBInKiB = 16ULL * 1024 * 1024;

}  // namespace

TEST(ProcMemoryPressure, PressureStallLevelsDecideWherePresent) {
    struct Case {
        double some;
        double full;
        MemoryPressureLevel level;
    };
    const Case cases[] = {
        {0.0, 0.0, MemoryPressureLevel::normal},
        {9.99, 0.0, MemoryPressureLevel::normal},
        {10.0, 0.0, MemoryPressureLevel::warning},
        {39.9, 9.9, MemoryPressureLevel::warning},
        {40.0, 0.0, MemoryPressureLevel::critical},
        {12.0, 10.0, MemoryPressureLevel::critical},
    };
    for (const Case& c : cases) {
        TempDir root;
        // Plenty of memory available: only the stall figures can raise the level.
        writeFileUnder(root.path(), QStringLiteral("proc/meminfo"), meminfo(total16GiBInKiB, total16GiBInKiB / 2));
        writeFileUnder(root.path(), QStringLiteral("proc/pressure/memory"), pressure(c.some, c.full));
        const MemoryReading reading = ProcMemoryPressure(root.path()).read();
        EXPECT_EQ(reading.level, c.level) << c.some << "/" << c.full;
        EXPECT_DOUBLE_EQ(reading.someAvg10.value_or(-1), c.some);
        EXPECT_DOUBLE_EQ(reading.fullAvg10.value_or(-1), c.full);
    }
}

TEST(ProcMemoryPressure, WithoutPressureFileAvailableShareDecides) {
    constexpr quint64 totalKiB = 10'000'000;  // shares come out exact
    struct Case {
        quint64 availableKiB;
        MemoryPressureLevel level;
    };
    const Case cases[] = {
        {totalKiB / 2, MemoryPressureLevel::normal},
        {totalKiB * 15 / 100, MemoryPressureLevel::normal},
        {totalKiB * 14 / 100, MemoryPressureLevel::warning},
        {totalKiB * 5 / 100, MemoryPressureLevel::warning},
        {totalKiB * 4 / 100, MemoryPressureLevel::critical},
        {0, MemoryPressureLevel::critical},
    };
    for (const Case& c : cases) {
        TempDir root;
        writeFileUnder(root.path(), QStringLiteral("proc/meminfo"), meminfo(totalKiB, c.availableKiB));
        const MemoryReading reading = ProcMemoryPressure(root.path()).read();
        EXPECT_EQ(reading.level, c.level) << c.availableKiB;
        EXPECT_FALSE(reading.someAvg10.has_value());
        EXPECT_EQ(reading.totalBytes, totalKiB * 1024);
        EXPECT_EQ(reading.usedBytes, (totalKiB - c.availableKiB) * 1024);
    }
}

TEST(ProcMemoryPressure, OldKernelWithoutMemAvailableUsesFreeAndCache) {
    MemoryReading reading;
    ProcMemoryPressure::parseMeminfo("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 250 kB\n", reading);
    EXPECT_EQ(reading.totalBytes, 1000u * 1024);
    EXPECT_EQ(reading.usedBytes, 600u * 1024);
}

TEST(ProcMemoryPressure, UnreadableMemoryIsNormalAndEmpty) {
    TempDir root;
    MemoryReading reading = ProcMemoryPressure(root.path()).read();
    EXPECT_EQ(reading.level, MemoryPressureLevel::normal);
    EXPECT_EQ(reading.totalBytes, 0u);

    writeFileUnder(root.path(), QStringLiteral("proc/meminfo"), "MemTotal: lots\n");
    writeFileUnder(root.path(), QStringLiteral("proc/pressure/memory"), "some avg10=abc\n");
    reading = ProcMemoryPressure(root.path()).read();
    EXPECT_EQ(reading.level, MemoryPressureLevel::normal);
    EXPECT_EQ(reading.totalBytes, 0u);
    EXPECT_FALSE(reading.someAvg10.has_value());
}
