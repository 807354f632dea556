// What the running application's windows show: the main window's content is
// the capture preview inside the user-data root views (account context,
// reduced motion, activity samples), and a recovery window, made when the
// main window is lost and the user reopens the application, shows the same
// content rather than an empty window, and the capture side's toasts and
// recording reports while it stands.
#include "ApplicationChildProcess.h"

#include "support/TempDir.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

namespace framewell::test {
namespace {

constexpr int launchBoundMs = 30'000;

TEST(ApplicationWindowContentPeerTest, MainAndRecoveryWindowsShowThePreviewInsideTheUserDataRoot) {
    ASSERT_TRUE(ApplicationChildProcess::program().has_value()) << "the application child is not built";
    TempDir temp;
    const IsolatedApplicationFolders folders(temp.path());
    ApplicationChildProcess application(folders.environment(), {QStringLiteral("--report-window-content")});
    ASSERT_TRUE(application.started());
    ASSERT_EQ(application.waitFor(QStringLiteral("duplicate"), launchBoundMs), QStringLiteral("0"))
        << application.transcript().toStdString();

    const QString expected = QStringLiteral("framewell::UserDataAccountRootView motion=1 preview=1");
    EXPECT_EQ(application.waitFor(QStringLiteral("main_content"), launchBoundMs), expected)
        << application.transcript().toStdString();
    EXPECT_EQ(application.waitFor(QStringLiteral("user_data_guard"), launchBoundMs), QStringLiteral("1"));
    EXPECT_EQ(application.waitFor(QStringLiteral("recovered_content"), launchBoundMs), expected)
        << application.transcript().toStdString();
    EXPECT_TRUE(application.waitForCleanExit(launchBoundMs)) << application.transcript().toStdString();

    // The capture side's toasts go to the recovery window while it stands,
    // and back to the main window once it is gone.
    EXPECT_TRUE(application.waitFor(QStringLiteral("recovered_toast"), QStringLiteral("while recovered"), 0))
        << application.transcript().toStdString();
    EXPECT_TRUE(application.waitFor(QStringLiteral("toast"), QStringLiteral("after recovery"), 0))
        << application.transcript().toStdString();
    EXPECT_FALSE(application.waitFor(QStringLiteral("toast"), QStringLiteral("while recovered"), 0));
    // The recording reports take the same way.
    const QString transcript = application.transcript();
    const auto told = [&transcript](const QString& window, const QString& reason) {
        return transcript.contains(QRegularExpression(QStringLiteral("^") + window + QStringLiteral("=.*") + reason,
                                                      QRegularExpression::MultilineOption));
    };
    EXPECT_TRUE(told(QStringLiteral("recovered_toast"), QStringLiteral("recording outcome while recovered")))
        << transcript.toStdString();
    EXPECT_FALSE(told(QStringLiteral("toast"), QStringLiteral("recording outcome while recovered")));
    EXPECT_TRUE(told(QStringLiteral("toast"), QStringLiteral("recording outcome after recovery")))
        << transcript.toStdString();
}

}  // namespace
}  // namespace framewell::test
