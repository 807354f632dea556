#include "app/MenuCommand.h"

#include <QObject>

#include <QWidget>

#include <gtest/gtest.h>

#include <set>

using namespace framewell;

TEST(MenuCommand, RawValuesAreUniqueAndRoundTrip) {
    std::set<QString> seen;
    for (const auto& [command, text] : menuCommandRawValues) {
        const QString raw = rawValue(command);
        EXPECT_EQ(raw, QString::fromUtf8(text));
        EXPECT_TRUE(raw.startsWith(QStringLiteral("RavikFramewell.")));
        EXPECT_TRUE(seen.insert(raw).second) << raw.toStdString();
        EXPECT_EQ(fromRawValue<MenuCommand>(raw), command);
    }
    EXPECT_EQ(rawValue(MenuCommand::toggleRecording), QStringLiteral("RavikFramewell.ToggleRecording"));
    EXPECT_EQ(fromRawValue<MenuCommand>(u"RavikFramewell.togglerecording"), std::nullopt);  // case-sensitive
    EXPECT_EQ(fromRawValue<MenuCommand>(u"ToggleRecording"), std::nullopt);
}

TEST(MenuCommand, PostReachesOnlyObserversOfThatCommandWithoutPayload) {
    platform::NotificationCenter center;
    int recordings = 0;
    int snapshots = 0;
    bool payloadSeen = false;
    auto a = observeMenuCommand(MenuCommand::toggleRecording, [&] { ++recordings; }, center);
    auto b = observeMenuCommand(MenuCommand::takeSnapshot, [&] { ++snapshots; }, center);
    auto raw = center.addObserver(rawValue(MenuCommand::toggleRecording), [&](const platform::Notification& n) {
        payloadSeen = n.object.has_value() || !n.userInfo.isEmpty();
    });
    postMenuCommand(MenuCommand::toggleRecording, center);
    EXPECT_EQ(recordings, 1);
    EXPECT_EQ(snapshots, 0);
    EXPECT_FALSE(payloadSeen);
}

TEST(MenuCommand, PostingWithNobodyObservingIsNotQueuedForLaterObservers) {
    platform::NotificationCenter center;
    postMenuCommand(MenuCommand::showDirector, center);
    int calls = 0;
    auto later = observeMenuCommand(MenuCommand::showDirector, [&] { ++calls; }, center);
    EXPECT_EQ(calls, 0);
}

TEST(MenuCommand, MainWindowResolvedCarriesTheWindowAndIdentityFlag) {
    platform::NotificationCenter center;
    QWidget window;
    QWidget* received = nullptr;
    QVariant identityChanged;
    auto observation = center.addObserver(AppNotifications::mainWindowResolved, [&](const platform::Notification& n) {
        // Read as the lifecycle delegate reads it.
        QWidget* const* widget = std::any_cast<QWidget*>(&n.object);
        received = widget != nullptr ? *widget : nullptr;
        identityChanged = n.userInfo.value(AppNotifications::identityChangedKey);
    });
    postMainWindowResolved(&window, true, center);
    EXPECT_EQ(received, &window);
    EXPECT_EQ(identityChanged, QVariant(true));
}
