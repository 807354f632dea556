#pragma once

#include "studio/StudioMacMainMode.h"

#include <QKeySequence>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace framewell {

// Notifications the menus post that are not main-window commands.
namespace MenuNotifications {
inline const QString openHighlightInbox = QStringLiteral("RavikFramewell.OpenHighlightInbox");
inline const QString showV2Guide = QStringLiteral("RavikFramewell.ShowV2Guide");
// Posted by the guides panel's transfer callback, with the callback's bool as object.
inline const QString monitorTransfer = QStringLiteral("framewellMonitorTransfer");
}  // namespace MenuNotifications

// Stored settings the menus show.
namespace MenuSettingsKeys {
inline const QString simpleLayout = QStringLiteral("ui_simple_layout");
inline const QString highlightShadowEnabled = QStringLiteral("hlV21ShadowEnabled");
}  // namespace MenuSettingsKeys

// The default of "hlV21ShadowEnabled" given the value of the environment
// variable "RAVIK_V21_HIGHLIGHT_SHADOW": "0" or "false" (any case) turn it
// off; absent or anything else leaves it on.
bool highlightShadowDefaultFor(const std::optional<QString>& environmentValue);

// Work a menu item hands to the application instead of (or besides) posting.
enum class MenuHandler {
    none,
    showAbout,
    toggleProgramRecording,
    toggleFullScreen,
    toggleSimpleLayout,
    showHubFirmware,
    showV21Guide,
    quit,
    closeWindow,
    undo,
    redo,
    cut,
    copy,
    paste,
    selectAll,
    minimize,
    zoom,
    bringAllToFront,
};

struct MenuItemAction {
    QString notification;  // posted without object; empty when the item posts nothing
    MenuHandler handler = MenuHandler::none;
    // The handler acts only while the director workspace takes the studio
    // shortcuts; otherwise the notification is posted instead.
    bool handlerNeedsStudioTarget = false;

    friend bool operator==(const MenuItemAction&, const MenuItemAction&) = default;
};

// What choosing an item does right now.
struct MenuDispatch {
    QString notification;  // empty: post nothing
    MenuHandler handler = MenuHandler::none;

    friend bool operator==(const MenuDispatch&, const MenuDispatch&) = default;
};
MenuDispatch resolveMenuAction(const MenuItemAction& action, bool studioShortcutTargetsMainWindow);

struct MenuItem {
    enum class Kind { action, separator, submenu };
    // The guides and analysis-scope panel embedded in a submenu.
    enum class Embedded { none, compositionGuides };

    Kind kind = Kind::action;
    QString titleKey;     // text key of the title; empty for separators
    QString titlePrefix;  // literal text shown before the key's text
    QKeySequence shortcut;
    bool enabled = true;
    QString disabledReasonKey;  // text key saying why a disabled item is disabled; empty: no reason shown
    std::optional<bool> checked;  // present for toggles
    QString standardName;         // object name of a standard item (StandardMenuActions)
    MenuItemAction action;
    std::vector<MenuItem> children;  // submenu entries
    Embedded embedded = Embedded::none;

    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

enum class MenuId { application, file, edit, view, capture, workspace, account, tools, window, help };

struct Menu {
    MenuId id = MenuId::application;
    QString titleKey;      // text key of the title; empty when the title is literal
    QString literalTitle;  // the application menu is titled by the application's name
    std::vector<MenuItem> items;

    friend bool operator==(const Menu&, const Menu&) = default;
};

struct MenuBarModel {
    std::vector<Menu> menus;

    const Menu* menu(MenuId id) const;
    // The first item (searched depth-first) whose title key is `key`.
    const MenuItem* item(const QString& key) const;

    friend bool operator==(const MenuBarModel&, const MenuBarModel&) = default;
};

// Everything the menu bar depends on, read from the services that own it.
struct MenuContext {
    StudioMacMainMode mainMode = StudioMacMainMode::single;
    bool isReplayBuffering = false;
    bool isSavingReplay = false;
    bool simpleLayout = false;             // "ui_simple_layout"
    bool highlightShadowEnabled = true;    // "hlV21ShadowEnabled"
    bool v21HighlightShadowEnabled = false;  // the enhancement lab features are on
    bool hubFirmwareWindowAvailable = false;  // the application supplies the hub firmware window
    QString applicationName = QStringLiteral("Ravik Studio");

    friend bool operator==(const MenuContext&, const MenuContext&) = default;
};

// The menus of the main window, in order: application, File, Edit, View,
// capture, workspace, account, tools, Window, Help.
MenuBarModel buildMenuBarModel(const MenuContext& context);

// A shortcut as the menus show it on Linux ("Ctrl+Shift+R"); empty when none.
QString shortcutText(const QKeySequence& shortcut);

// The texts of the About dialog.
struct AboutPanelTexts {
    QString applicationName;
    QString version;
    QString build;  // "Build <n>"
    QString creditsKey = QStringLiteral("menu.about_credits");

    friend bool operator==(const AboutPanelTexts&, const AboutPanelTexts&) = default;
};
// "Ravik Studio V2.1 Lab" for the lab bundle identifier, else "Ravik Studio".
QString applicationDisplayName(const QString& bundleIdentifier);
// `info` holds "CFBundleShortVersionString" and "CFBundleVersion" when known.
AboutPanelTexts aboutPanelTexts(const QString& bundleIdentifier, const QVariantMap& info);

// Whether the main window shows its content: not in a second copy of the
// application, and not in a run hosted by a test harness (the environment
// holds "XCTestConfigurationFilePath").
bool mainWindowShowsContent(bool isPrimaryInstance, bool isHostedRun);

// The size a main window is given when its content is shown: 1600 × 900 when
// it is narrower than 1600, otherwise none (it keeps its size).
std::optional<QSize> mainWindowContentResize(const QSize& frameSize);

}  // namespace framewell
