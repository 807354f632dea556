#include "shell/MenuBarModel.h"

#include "app/MenuCommand.h"
#include "app/StandardMenuActions.h"

namespace framewell {

namespace {

constexpr auto Ctrl = Qt::CTRL;
constexpr auto Shift = Qt::SHIFT;
constexpr auto Alt = Qt::ALT;

MenuItem separator() {
    MenuItem item;
    item.kind = MenuItem::Kind::separator;
    return item;
}

MenuItem command(const char* key, MenuCommand posted, QKeySequence shortcut = {}) {
    MenuItem item;
    item.titleKey = QString::fromLatin1(key);
    item.shortcut = std::move(shortcut);
    item.action.notification = rawValue(posted);
    return item;
}

MenuItem handled(const char* key, MenuHandler handler, QKeySequence shortcut = {}) {
    MenuItem item;
    item.titleKey = QString::fromLatin1(key);
    item.shortcut = std::move(shortcut);
    item.action.handler = handler;
    return item;
}

MenuItem standard(const char* key, MenuHandler handler, const char* standardName, QKeySequence shortcut = {}) {
    MenuItem item = handled(key, handler, std::move(shortcut));
    if (standardName != nullptr) {
        item.standardName = QString::fromLatin1(standardName);
    }
    return item;
}

// Posts the command, or lets the director workspace act on it directly
// while it takes the studio shortcuts.
MenuItem studioRouted(const char* key, MenuCommand posted, MenuHandler handler, QKeySequence shortcut) {
    MenuItem item = command(key, posted, std::move(shortcut));
    item.action.handler = handler;
    item.action.handlerNeedsStudioTarget = true;
    return item;
}

Menu menu(MenuId id, const char* titleKey) {
    Menu result;
    result.id = id;
    result.titleKey = QString::fromLatin1(titleKey);
    return result;
}

Menu applicationMenu(const MenuContext& context) {
    Menu result;
    result.id = MenuId::application;
    result.literalTitle = context.applicationName;
    result.items = {
        handled("menu.about", MenuHandler::showAbout),
        command("settings.update_center", MenuCommand::showUpdateCenter),
        separator(),
        command("mac.menu.settings", MenuCommand::showSettings, QKeySequence(Ctrl | Qt::Key_Comma)),
        separator(),
        standard("desktop_menu.quit", MenuHandler::quit, StandardMenuActions::terminate,
                 QKeySequence(Ctrl | Qt::Key_Q)),
    };
    return result;
}

Menu fileMenu(bool single) {
    Menu result = menu(MenuId::file, "desktop_menu.file");
    auto& items = result.items;
    items.push_back(studioRouted("menu.start_stop_recording", MenuCommand::toggleRecording,
                                 MenuHandler::toggleProgramRecording, QKeySequence(Ctrl | Qt::Key_R)));
    if (single) {
        items.push_back(command("menu.screenshot", MenuCommand::takeSnapshot, QKeySequence(Ctrl | Qt::Key_S)));
    }
    items.push_back(separator());
    items.push_back(command("sidebar.recording_dir", MenuCommand::openRecordingFolder));
    if (single) {
        items.push_back(command("sidebar.screenshot_dir", MenuCommand::openSnapshotFolder));
    }
    items.push_back(separator());
    items.push_back(standard("desktop_menu.close_window", MenuHandler::closeWindow, StandardMenuActions::performClose,
                             QKeySequence(Ctrl | Qt::Key_W)));
    return result;
}

Menu editMenu() {
    Menu result = menu(MenuId::edit, "desktop_menu.edit");
    result.items = {
        standard("desktop_menu.undo", MenuHandler::undo, StandardMenuActions::undo, QKeySequence(Ctrl | Qt::Key_Z)),
        standard("desktop_menu.redo", MenuHandler::redo, nullptr, QKeySequence(Ctrl | Shift | Qt::Key_Z)),
        separator(),
        standard("desktop_menu.cut", MenuHandler::cut, StandardMenuActions::cut, QKeySequence(Ctrl | Qt::Key_X)),
        standard("desktop_menu.copy", MenuHandler::copy, nullptr, QKeySequence(Ctrl | Qt::Key_C)),
        standard("desktop_menu.paste", MenuHandler::paste, StandardMenuActions::paste, QKeySequence(Ctrl | Qt::Key_V)),
        standard("desktop_menu.select_all", MenuHandler::selectAll, nullptr, QKeySequence(Ctrl | Qt::Key_A)),
    };
    return result;
}

Menu viewMenu(const MenuContext& context) {
    Menu result = menu(MenuId::view, "desktop_menu.view");
    auto& items = result.items;
    MenuItem fullScreen = studioRouted("menu.fullscreen", MenuCommand::toggleGameMode, MenuHandler::toggleFullScreen,
                                       QKeySequence(Ctrl | Qt::Key_G));
    fullScreen.standardName = QString::fromLatin1(StandardMenuActions::toggleFullScreen);
    items.push_back(std::move(fullScreen));
    items.push_back(
        command("compact_preview.menu", MenuCommand::toggleCompactPreview, QKeySequence(Ctrl | Alt | Qt::Key_P)));
    items.push_back(command("menu.toggle_sidebar", MenuCommand::toggleSidebar, QKeySequence(Ctrl | Qt::Key_B)));
    items.push_back(separator());
    MenuItem simpleLayout = handled("main.layout.simple", MenuHandler::toggleSimpleLayout);
    simpleLayout.checked = context.simpleLayout;
    items.push_back(std::move(simpleLayout));
    if (context.highlightShadowEnabled) {
        items.push_back(separator());
        MenuItem inbox;
        inbox.titleKey = QStringLiteral("highlight.inbox.title");
        inbox.shortcut = QKeySequence(Ctrl | Alt | Qt::Key_H);
        inbox.action.notification = MenuNotifications::openHighlightInbox;
        items.push_back(std::move(inbox));
    }
    return result;
}

Menu captureMenu(const MenuContext& context, bool single) {
    Menu result = menu(MenuId::capture, "settings.tab_capture");
    auto& items = result.items;
    if (single) {
        items.push_back(
            command("toolbar.refresh", MenuCommand::refreshDevices, QKeySequence(Ctrl | Shift | Qt::Key_R)));
        items.push_back(separator());
    }
    items.push_back(command("menu.toggle_mute", MenuCommand::toggleMute, QKeySequence(Ctrl | Qt::Key_M)));
    if (single) {
        items.push_back(command("menu.toggle_pause", MenuCommand::togglePause, QKeySequence(Ctrl | Qt::Key_P)));
        items.push_back(
            command("menu.mark_highlight", MenuCommand::markHighlight, QKeySequence(Ctrl | Shift | Qt::Key_H)));
    } else {
        MenuItem save =
            command("studio.replay.save", MenuCommand::markHighlight, QKeySequence(Ctrl | Shift | Qt::Key_H));
        save.enabled = context.isReplayBuffering && !context.isSavingReplay;
        items.push_back(std::move(save));
    }
    return result;
}

Menu workspaceMenu(bool single) {
    Menu result = menu(MenuId::workspace, "mac.menu.workspace");
    auto& items = result.items;
    items.push_back(command("mac.menu.main_preview", MenuCommand::showMainPreview));
    items.push_back(command("mac.inline.541e50e344df7a86", MenuCommand::showDirector));
    if (single) {
        items.push_back(command("lut.studio_title", MenuCommand::showWorkshop));
        MenuItem guides;
        guides.kind = MenuItem::Kind::submenu;
        guides.titleKey = QStringLiteral("guides.title");
        guides.embedded = MenuItem::Embedded::compositionGuides;
        items.push_back(std::move(guides));
    }
    items.push_back(separator());
    if (single) {
        items.push_back(command("android_source.entry", MenuCommand::showAndroidPhoneSource));
    } else {
        MenuItem link = command("mac.inline.32f502b344c0addd", MenuCommand::showAndroidPhoneSource);
        link.titlePrefix = QStringLiteral("RAVIK Link · ");
        items.push_back(std::move(link));
    }
    return result;
}

Menu accountMenu() {
    Menu result = menu(MenuId::account, "mac.menu.account");
    result.items = {command("mac.menu.account_profile", MenuCommand::showAccount)};
    return result;
}

Menu toolsMenu(const MenuContext& context) {
    Menu result = menu(MenuId::tools, "menu.tools");
    MenuItem hubFirmware = handled("hub_firmware.title", MenuHandler::showHubFirmware);
    if (!context.hubFirmwareWindowAvailable) {
        hubFirmware.enabled = false;
        hubFirmware.disabledReasonKey = QStringLiteral("hub_firmware.unavailable");
    }
    result.items = {
        std::move(hubFirmware),
        separator(),
        command("settings.permissions", MenuCommand::showPermissions),
    };
    return result;
}

Menu windowMenu() {
    Menu result = menu(MenuId::window, "desktop_menu.window");
    result.items = {
        standard("desktop_menu.minimize", MenuHandler::minimize, StandardMenuActions::performMiniaturize),
        standard("desktop_menu.zoom", MenuHandler::zoom, nullptr),
        separator(),
        standard("desktop_menu.bring_all_to_front", MenuHandler::bringAllToFront, StandardMenuActions::arrangeInFront),
    };
    return result;
}

Menu helpMenu(const MenuContext& context) {
    Menu result = menu(MenuId::help, "desktop_menu.help");
    auto& items = result.items;
    items.push_back(command("palette.title", MenuCommand::showFeatureSearch, QKeySequence(Ctrl | Qt::Key_K)));
    items.push_back(command("firstrun.menu", MenuCommand::showQuickStart));
    MenuItem guide;
    guide.titleKey = QStringLiteral("mac.v2.guide.title");
    guide.action.notification = MenuNotifications::showV2Guide;
    items.push_back(std::move(guide));
    if (context.v21HighlightShadowEnabled) {
        items.push_back(handled("v21_hub.top_guide_btn", MenuHandler::showV21Guide));
    }
    items.push_back(command("menu.shortcuts", MenuCommand::showShortcuts, QKeySequence(Ctrl | Qt::Key_Slash)));
    items.push_back(separator());
    items.push_back(command("help.center", MenuCommand::showTroubleshooting));
    items.push_back(command("diagnose.entry.label", MenuCommand::showFeedback));
    return result;
}

const MenuItem* findItem(const std::vector<MenuItem>& items, const QString& key) {
    for (const MenuItem& entry : items) {
        if (entry.kind != MenuItem::Kind::separator && entry.titleKey == key) {
            return &entry;
        }
        if (const MenuItem* found = findItem(entry.children, key)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

bool highlightShadowDefaultFor(const std::optional<QString>& environmentValue) {
    if (!environmentValue) {
        return true;
    }
    return !(*environmentValue == QLatin1String("0") ||
             environmentValue->compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

MenuDispatch resolveMenuAction(const MenuItemAction& action, bool studioShortcutTargetsMainWindow) {
    if (action.handlerNeedsStudioTarget) {
        if (studioShortcutTargetsMainWindow) {
            return {QString(), action.handler};
        }
        return {action.notification, MenuHandler::none};
    }
    return {action.notification, action.handler};
}

const Menu* MenuBarModel::menu(MenuId id) const {
    for (const Menu& entry : menus) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

const MenuItem* MenuBarModel::item(const QString& key) const {
    for (const Menu& entry : menus) {
        if (const MenuItem* found = findItem(entry.items, key)) {
            return found;
        }
    }
    return nullptr;
}

MenuBarModel buildMenuBarModel(const MenuContext& context) {
    const bool single = context.mainMode == StudioMacMainMode::single;
    MenuBarModel model;
    model.menus = {
        applicationMenu(context), fileMenu(single), editMenu(),   viewMenu(context),   captureMenu(context, single),
        workspaceMenu(single),    accountMenu(),    toolsMenu(context), windowMenu(),        helpMenu(context),
    };
    return model;
}

QString shortcutText(const QKeySequence& shortcut) { return shortcut.toString(QKeySequence::NativeText); }

QString applicationDisplayName(const QString& bundleIdentifier) {
    return bundleIdentifier == QLatin1String("com.ravik.capture.macos.v21lab") ? QStringLiteral("Ravik Studio V2.1 Lab")
                                                                                 : QStringLiteral("Ravik Studio");
}

AboutPanelTexts aboutPanelTexts(const QString& bundleIdentifier, const QVariantMap& info) {
    const auto textOr = [&info](const char* key, const char* fallback) {
        const QVariant value = info.value(QString::fromLatin1(key));
        const QString text = value.typeId() == QMetaType::QString ? value.toString() : QString();
        return text.isEmpty() ? QString::fromLatin1(fallback) : text;
    };
    AboutPanelTexts texts;
    texts.applicationName = applicationDisplayName(bundleIdentifier);
    texts.version = textOr("CFBundleShortVersionString", "1.0.0");
    texts.build = QStringLiteral("Build ") + textOr("CFBundleVersion", "1");
    return texts;
}

bool mainWindowShowsContent(bool isPrimaryInstance, bool isHostedRun) { return isPrimaryInstance && !isHostedRun; }

std::optional<QSize> mainWindowContentResize(const QSize& frameSize) {
    if (frameSize.width() < 1600) {
        return QSize(1600, 900);
    }
    return std::nullopt;
}

}  // namespace framewell
