#pragma once

#include "platform/NotificationCenter.h"
#include "platform/RawValue.h"

#include <QString>

class QWidget;

#include <array>
#include <functional>

class QObject;

namespace framewell {

// Commands that menus, the feature search and toolbar buttons send to the main
// window. They travel as notifications named by their raw value, with no
// object and no user information, so the sender never holds the window.
enum class MenuCommand {
    toggleRecording,
    takeSnapshot,
    toggleGameMode,
    toggleMute,
    togglePause,
    toggleSidebar,
    markHighlight,
    showShortcuts,
    toggleCompactPreview,
    showDirector,
    showMainPreview,
    showSettings,
    showAccount,
    refreshDevices,
    openRecordingFolder,
    openSnapshotFolder,
    showPermissions,
    showTroubleshooting,
    showFeedback,
    showUpdateCenter,
    showAndroidPhoneSource,
    showWorkshop,
    showFeatureSearch,
    showQuickStart,
    showOnboarding,
    checkUpdates,
};

inline constexpr RawValueTable<MenuCommand, 26> menuCommandRawValues{{
    {MenuCommand::toggleRecording, "RavikFramewell.ToggleRecording"},
    {MenuCommand::takeSnapshot, "RavikFramewell.TakeSnapshot"},
    {MenuCommand::toggleGameMode, "RavikFramewell.ToggleGameMode"},
    {MenuCommand::toggleMute, "RavikFramewell.ToggleMute"},
    {MenuCommand::togglePause, "RavikFramewell.TogglePause"},
    {MenuCommand::toggleSidebar, "RavikFramewell.ToggleSidebar"},
    {MenuCommand::markHighlight, "RavikFramewell.MarkHighlight"},
    {MenuCommand::showShortcuts, "RavikFramewell.ShowShortcuts"},
    {MenuCommand::toggleCompactPreview, "RavikFramewell.ToggleCompactPreview"},
    {MenuCommand::showDirector, "RavikFramewell.ShowDirector"},
    {MenuCommand::showMainPreview, "RavikFramewell.ShowMainPreview"},
    {MenuCommand::showSettings, "RavikFramewell.ShowSettings"},
    {MenuCommand::showAccount, "RavikFramewell.ShowAccount"},
    {MenuCommand::refreshDevices, "RavikFramewell.RefreshDevices"},
    {MenuCommand::openRecordingFolder, "RavikFramewell.OpenRecordingFolder"},
    {MenuCommand::openSnapshotFolder, "RavikFramewell.OpenSnapshotFolder"},
    {MenuCommand::showPermissions, "RavikFramewell.ShowPermissions"},
    {MenuCommand::showTroubleshooting, "RavikFramewell.ShowTroubleshooting"},
    {MenuCommand::showFeedback, "RavikFramewell.ShowFeedback"},
    {MenuCommand::showUpdateCenter, "RavikFramewell.ShowUpdateCenter"},
    {MenuCommand::showAndroidPhoneSource, "RavikFramewell.ShowAndroidPhoneSource"},
    {MenuCommand::showWorkshop, "RavikFramewell.ShowWorkshop"},
    {MenuCommand::showFeatureSearch, "RavikFramewell.ShowFeatureSearch"},
    {MenuCommand::showQuickStart, "RavikFramewell.ShowQuickStart"},
    {MenuCommand::showOnboarding, "RavikFramewell.ShowOnboarding"},
    {MenuCommand::checkUpdates, "RavikFramewell.CheckUpdates"},
}};

inline QString rawValue(MenuCommand command) { return rawValueIn(menuCommandRawValues, command); }
template <>
inline std::optional<MenuCommand> fromRawValue<MenuCommand>(QStringView text) {
    return fromRawValueIn(menuCommandRawValues, text);
}

// Notifications of the shell that are not commands.
namespace AppNotifications {
// A main capture window is in place: the window as object, user information
// {"identityChanged": bool}.
inline const QString mainWindowResolved = QStringLiteral("RavikFramewell.MainWindowResolved");
inline const QString identityChangedKey = QStringLiteral("identityChanged");
// The automatic version check finished: the resulting version state as object.
inline const QString versionCheckCompleted = QStringLiteral("RavikFramewell.VersionCheckCompleted");
}  // namespace AppNotifications

// Posts `command` on `center` from the main thread, with no object and no
// user information. Nobody observing means nothing happens; nothing is queued.
void postMenuCommand(MenuCommand command,
                     platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

// Calls `handler` on the main thread for every post of `command` while the
// returned observation lives.
[[nodiscard]] platform::NotificationCenter::Observation observeMenuCommand(
    MenuCommand command, std::function<void()> handler,
    platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

// Announces the main capture window. The notification's object is the
// window as a QWidget*, which is what its observers read.
void postMainWindowResolved(QWidget* window, bool identityChanged,
                            platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

}  // namespace framewell
