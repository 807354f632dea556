// The probe switches of the real application executable: each one prints its
// result lines on standard output and ends the process with its status,
// without a window and without a display, in a throw-away home.
#include "support/ScopedEnv.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

namespace framewell {
namespace {

constexpr int kStartTimeoutMs = 10'000;
// A probe ends at once with this build's services; the bound is only reached
// when the executable ignores the switch and starts its window instead.
constexpr int kFinishTimeoutMs = 20'000;

QString executablePath() {
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../src/ravik-framewell"));
}

// Runs the executable with `arguments` in a fresh home of its own.
test::ToolRun runApplication(const QStringList& arguments, int finishTimeoutMs = kFinishTimeoutMs) {
    test::TempDir home;
    QProcessEnvironment environment;
    const auto point = [&](const char* variable, const char* folder) {
        const QString path = home.file(QString::fromLatin1(folder));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        environment.insert(QString::fromLatin1(variable), path);
    };
    point("HOME", "home");
    point("XDG_CONFIG_HOME", "config");
    point("XDG_DATA_HOME", "data");
    point("XDG_CACHE_HOME", "cache");
    point("XDG_RUNTIME_DIR", "runtime");
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // No display of any kind, as over SSH: the child inherits none of these.
    const test::ScopedEnv noDisplay("DISPLAY");
    const test::ScopedEnv noWayland("WAYLAND_DISPLAY");
    const test::ScopedEnv noPlatform("QT_QPA_PLATFORM");
    return test::runTool(executablePath(), arguments, environment, kStartTimeoutMs, finishTimeoutMs);
}

QStringList outputLines(const test::ToolRun& run) {
    return QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

class ProbeModesPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The executable is built with this test; without it the test proves nothing.
        ASSERT_TRUE(QFileInfo(executablePath()).isExecutable()) << executablePath().toStdString();
    }
};

TEST_F(ProbeModesPeerTest, EachSwitchPrintsItsLinesAndStatus) {
    struct Case {
        QStringList arguments;
        QStringList lines;
        int status;
    };
    const std::vector<Case> cases = {
        // No secret-store backend in this build: the self-test fails honestly.
        {{"--verify-account-storage"}, {"account_secure_storage_probe=FAIL"}, 1},
        {{"--verify-hub-status"}, {"hub_status_probe=FAIL code=worker_unavailable usb_writes=0"}, 1},
        {{"--install-virtual-camera-extension"}, {"camera_install_probe=FAIL reason=extension_unavailable"}, 1},
        {{"--repair-virtual-camera-extension"}, {"camera_install_probe=FAIL reason=extension_unavailable"}, 1},
        {{"--verify-virtual-camera-transport"}, {"camera_transport_probe=FAIL reason=extension_unavailable"}, 1},
        {{"--verify-account-network", "--account-network-region=CN"},
         {"account_network_probe=FAIL reason=invalid_region"}, 2},
        // The account probe comes first in the order, whatever the argument order.
        {{"--verify-hub-status", "--account-network-region=", "--verify-account-network"},
         {"account_network_probe=FAIL reason=invalid_region"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const test::ToolRun run = runApplication(c.arguments);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(outputLines(run), c.lines);
        EXPECT_EQ(run.exitCode, c.status);
    }
}

TEST_F(ProbeModesPeerTest, AccountNetworkProbeAnswersForTheRequestedRegion) {
    // Whether the account service is configured depends on the build; either
    // answer is a documented one, and the status must agree with it.
    const test::ToolRun run =
        runApplication({QStringLiteral("--verify-account-network"), QStringLiteral("--account-network-region=global")});
    ASSERT_TRUE(run.finished) << run.err.toStdString();
    const QStringList lines = outputLines(run);
    ASSERT_EQ(lines.size(), 1) << run.out.toStdString();
    static const QRegularExpression shape(QStringLiteral(
        "^account_network_probe(=FAIL reason=endpoint_resolution| attempt_id=[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-"
        "[0-9a-f]{4}-[0-9a-f]{12} region=global result=(ready|not_deployed|unreachable))$"));
    const auto match = shape.match(lines.first());
    ASSERT_TRUE(match.hasMatch()) << lines.first().toStdString();
    EXPECT_EQ(run.exitCode, match.captured(2) == QLatin1String("ready") ? 0 : 1);
}

}  // namespace
}  // namespace framewell
