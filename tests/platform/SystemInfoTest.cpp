#include "platform/SystemInfo.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace framewell::platform;
using framewell::test::TempDir;

namespace {

void writeUnder(const QString& root, const char* relative, const QByteArray& bytes) {
    const QString path = root + QLatin1Char('/') + QLatin1String(relative);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

}  // namespace

TEST(SystemInfo, ReadsTheMachineFromAFixtureTree) {
    TempDir root;
    writeUnder(root.path(), "proc/cpuinfo",
               "processor\t: 0\n"
               "vendor_id\t: GenuineIntel\n"
               "model name\t: Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
               "flags\t\t: fpu vme: de\n"
               "\n"
               "processor\t: 1\n"
               "model name\t: Second Name Is Ignored\n"
               "\n"
               "processor\t: 2\n");
    writeUnder(root.path(), "proc/meminfo",
               "MemFree:         1000 kB\n"
               "MemTotal:       16318480 kB\n");
    writeUnder(root.path(), "etc/os-release",
               "# comment\n"
               "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
               "NAME=\"Debian GNU/Linux\"\n"
               "VERSION_ID=\"12\"\n"
               "ID=debian\n");
    writeUnder(root.path(), "proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    writeUnder(root.path(), "sys/devices/virtual/dmi/id/product_name", "  ThinkPad X1 Carbon Gen 11 \n");

    const SystemInfo info = SystemInfo::read(root.path());
    EXPECT_EQ(info.processorName, QStringLiteral("Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz"));
    EXPECT_EQ(info.processorCount, 3);
    EXPECT_EQ(info.physicalMemoryBytes, quint64{16318480} * 1024);
    EXPECT_EQ(info.osName, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(info.osVersion, QStringLiteral("12"));
    EXPECT_EQ(info.kernelVersion, QStringLiteral("6.1.0-18-amd64"));
    EXPECT_EQ(info.hardwareModel, QStringLiteral("ThinkPad X1 Carbon Gen 11"));
}

TEST(SystemInfo, UnquotesOsReleaseValuesAndFallsBackToTheVendorCopy) {
    TempDir root;
    writeUnder(root.path(), "usr/lib/os-release",
               "PRETTY_NAME='Plain Linux'\n"
               "VERSION_ID=\"2024.1 \\\"edge\\\"\"\n");
    const SystemInfo info = SystemInfo::read(root.path() + QLatin1Char('/'));
    EXPECT_EQ(info.osName, QStringLiteral("Plain Linux"));
    EXPECT_EQ(info.osVersion, QStringLiteral("2024.1 \"edge\""));
}

TEST(SystemInfo, MissingFilesLeaveDefaults) {
    TempDir root;
    writeUnder(root.path(), "proc/meminfo", "MemTotal: lots\n");
    const SystemInfo info = SystemInfo::read(root.path());
    const SystemInfo empty;
    EXPECT_EQ(info.processorName, empty.processorName);
    EXPECT_EQ(info.processorCount, 0);
    EXPECT_EQ(info.physicalMemoryBytes, 0u);
    EXPECT_TRUE(info.osName.isEmpty());
    EXPECT_TRUE(info.osVersion.isEmpty());
    EXPECT_TRUE(info.kernelVersion.isEmpty());
    EXPECT_TRUE(info.hardwareModel.isEmpty());
}

TEST(SystemInfo, CurrentReadsThisMachineOnce) {
    const SystemInfo& info = SystemInfo::current();
    EXPECT_EQ(&info, &SystemInfo::current());
    EXPECT_GT(info.processorCount, 0);
    EXPECT_GT(info.physicalMemoryBytes, 0u);
    EXPECT_FALSE(info.kernelVersion.isEmpty());
}

TEST(SystemInfo, BoardVendorAndUptimeFromAFixtureTree) {
    struct Case {
        const char* what;
        QByteArray boardVendor;  // empty: no file
        QByteArray uptime;       // empty: no file
        QString expectedVendor;
        std::optional<double> expectedUptime;
    };
    const Case cases[] = {
        {"both present", "  LENOVO \n", "350735.47 234388.90\n", "LENOVO", 350735.47},
        {"neither", "", "", "", std::nullopt},
        {"garbled uptime", "ASUSTeK COMPUTER INC.\n", "soon\n", "ASUSTeK COMPUTER INC.", std::nullopt},
        {"negative uptime", "", "-5 1\n", "", std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir root;
        if (!c.boardVendor.isEmpty()) {
            framewell::test::writeFileUnder(root.path(), QStringLiteral("sys/devices/virtual/dmi/id/board_vendor"), c.boardVendor);
        }
        if (!c.uptime.isEmpty()) {
            framewell::test::writeFileUnder(root.path(), QStringLiteral("proc/uptime"), c.uptime);
        }
        EXPECT_EQ(SystemInfo::read(root.path()).boardVendor, c.expectedVendor) << c.what;
        EXPECT_EQ(SystemInfo::uptimeSeconds(root.path()), c.expectedUptime) << c.what;
    }
}
