// A whole diagnostic bundle, as support receives it, read by real tools:
// unzip tests it and Python's zipfile lists the documented files.
#include "diagnostics/DiagnoseUploader.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace framewell;

TEST(DiagnoseBundlePeer, UnzipAndPythonReadTheBundle) {
    const auto unzip = test::findTool(QStringLiteral("unzip"));
    const auto python = test::findTool(QStringLiteral("python3"));
    if (!unzip || !python) {
        GTEST_SKIP() << "unzip or python3 is not installed";
    }
    test::TempDir temp;
    test::TempDir dataHome;
    test::TempDir displays;
    test::writeFileUnder(dataHome.path(), QStringLiteral("RavikStudio/HubFirmware/state.json"), "{\"ok\":true}");

    DiagnoseEnvironment env;
    env.appVersion = QStringLiteral("0.1.0");
    env.appBuild = QStringLiteral("?");
    env.buildCommitID = QStringLiteral("abcdef12");
    env.locale = QStringLiteral("en_US");
    env.installID = QStringLiteral("ABCDEFGHJKLMNPQR");
    env.osVersion = QStringLiteral("6.1");
    env.now = QDateTime::fromMSecsSinceEpoch(1'767'225'600'000, Qt::UTC);
    const DiagnoseInputs report = DiagnoseUploader::collectInputs(
        env, nullptr, std::nullopt, QStringLiteral("no description at /home/alice/x"), QStringLiteral("no_signal"),
        std::nullopt, QByteArray("\x89PNG", 4), std::nullopt, std::nullopt);

    DiagnoseUploaderConfig config;
    config.temporaryDirectory = temp.path();
    DiagnoseUploaderServices services;
    services.hubFirmwareDataHome = dataHome.path();
    services.displayRoot = displays.path();
    const auto zip = DiagnoseUploader::buildBundle(config, report, "[t] [I] [b] [App] mail bob@example.com\n", services);
    ASSERT_TRUE(zip) << zip.error().description().toStdString();

    const test::ToolRun tested = test::runTool(*unzip, {QStringLiteral("-t"), *zip});
    ASSERT_TRUE(tested.finished) << tested.err.toStdString();
    EXPECT_EQ(tested.exitCode, 0) << tested.out.toStdString();
    EXPECT_TRUE(tested.out.contains("No errors detected")) << tested.out.toStdString();

    const char* script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "print('\\n'.join(sorted(z.namelist())))\n"
        "log = z.read('logs/ravik_capture.log').decode()\n"
        "assert 'bob@example.com' not in log, log\n";
    const test::ToolRun listed = test::runTool(*python, {QStringLiteral("-c"), QString::fromLatin1(script), *zip});
    ASSERT_TRUE(listed.finished) << listed.err.toStdString();
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QStringList names = QString::fromUtf8(listed.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const char* expected : {"app_info.json", "device_info.json", "diagnose_result.json", "manifest.json",
                                 "system_info.json", "logs/ravik_capture.log", "screenshot.png",
                                 "logs/hub_firmware/HubFirmware_state.json",
                                 "logs/hub_firmware/display_edid_diagnostics.json"}) {
        EXPECT_TRUE(names.contains(QString::fromLatin1(expected))) << expected << " in " << names.join(u' ').toStdString();
    }
}
