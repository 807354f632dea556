#include "shell/MenuBarModel.h"

#include "app/MenuCommand.h"
#include "app/StandardMenuActions.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace framewell {
namespace {

// One menu as "key, key, -, key": separators as "-", submenus as "key{...}".
std::string describe(const std::vector<MenuItem>& items) {
    QStringList parts;
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::separator:
            parts.append(QStringLiteral("-"));
            break;
        case MenuItem::Kind::submenu:
            parts.append(item.titleKey + QStringLiteral("{") + QString::fromStdString(describe(item.children)) +
                         QStringLiteral("}"));
            break;
        case MenuItem::Kind::action:
            parts.append(item.titleKey);
            break;
        }
    }
    return parts.join(QStringLiteral(", ")).toStdString();
}

std::vector<std::string> describe(const MenuBarModel& model) {
    std::vector<std::string> menus;
    for (const Menu& menu : model.menus) {
        const QString title = menu.titleKey.isEmpty() ? QStringLiteral("'") + menu.literalTitle + QStringLiteral("'")
                                                      : menu.titleKey;
        menus.push_back(title.toStdString() + ": " + describe(menu.items));
    }
    return menus;
}

MenuContext contextFor(StudioMacMainMode mode) {
    MenuContext context;
    context.mainMode = mode;
    return context;
}

TEST(MenuBarModel, MenusAndItemsFollowTheWorkspace) {
    struct Case {
        StudioMacMainMode mode;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {StudioMacMainMode::single,
         {
             "'Ravik Studio': menu.about, settings.update_center, -, mac.menu.settings, -, desktop_menu.quit",
             "desktop_menu.file: menu.start_stop_recording, menu.screenshot, -, sidebar.recording_dir, "
             "sidebar.screenshot_dir, -, desktop_menu.close_window",
             "desktop_menu.edit: desktop_menu.undo, desktop_menu.redo, -, desktop_menu.cut, desktop_menu.copy, "
             "desktop_menu.paste, desktop_menu.select_all",
             "desktop_menu.view: menu.fullscreen, compact_preview.menu, menu.toggle_sidebar, -, main.layout.simple, -, "
             "highlight.inbox.title",
             "settings.tab_capture: toolbar.refresh, -, menu.toggle_mute, menu.toggle_pause, menu.mark_highlight",
             "mac.menu.workspace: mac.menu.main_preview, mac.inline.541e50e344df7a86, lut.studio_title, "
             "guides.title{}, -, android_source.entry",
             "mac.menu.account: mac.menu.account_profile",
             "menu.tools: hub_firmware.title, -, settings.permissions",
             "desktop_menu.window: desktop_menu.minimize, desktop_menu.zoom, -, desktop_menu.bring_all_to_front",
             "desktop_menu.help: palette.title, firstrun.menu, mac.v2.guide.title, menu.shortcuts, -, help.center, "
             "diagnose.entry.label",
         }},
        {StudioMacMainMode::director,
         {
             "'Ravik Studio': menu.about, settings.update_center, -, mac.menu.settings, -, desktop_menu.quit",
             "desktop_menu.file: menu.start_stop_recording, -, sidebar.recording_dir, -, desktop_menu.close_window",
             "desktop_menu.edit: desktop_menu.undo, desktop_menu.redo, -, desktop_menu.cut, desktop_menu.copy, "
             "desktop_menu.paste, desktop_menu.select_all",
             "desktop_menu.view: menu.fullscreen, compact_preview.menu, menu.toggle_sidebar, -, main.layout.simple, -, "
             "highlight.inbox.title",
             "settings.tab_capture: menu.toggle_mute, studio.replay.save",
             "mac.menu.workspace: mac.menu.main_preview, mac.inline.541e50e344df7a86, -, mac.inline.32f502b344c0addd",
             "mac.menu.account: mac.menu.account_profile",
             "menu.tools: hub_firmware.title, -, settings.permissions",
             "desktop_menu.window: desktop_menu.minimize, desktop_menu.zoom, -, desktop_menu.bring_all_to_front",
             "desktop_menu.help: palette.title, firstrun.menu, mac.v2.guide.title, menu.shortcuts, -, help.center, "
             "diagnose.entry.label",
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.mode).toStdString());
        EXPECT_EQ(describe(buildMenuBarModel(contextFor(c.mode))), c.expected);
    }
}

TEST(MenuBarModel, SettingsAndLabFeaturesAddAndRemoveTheirItems) {
    MenuContext context;
    context.highlightShadowEnabled = false;
    context.v21HighlightShadowEnabled = true;
    context.simpleLayout = true;
    const MenuBarModel model = buildMenuBarModel(context);

    // Without the highlight shadow the View menu ends with the simple-layout toggle.
    const Menu* view = model.menu(MenuId::view);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(describe(view->items),
              "menu.fullscreen, compact_preview.menu, menu.toggle_sidebar, -, main.layout.simple");
    EXPECT_EQ(view->items.back().checked, std::optional<bool>(true));
    EXPECT_EQ(buildMenuBarModel(MenuContext{}).item(QStringLiteral("main.layout.simple"))->checked,
              std::optional<bool>(false));

    const Menu* help = model.menu(MenuId::help);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(describe(help->items), "palette.title, firstrun.menu, mac.v2.guide.title, v21_hub.top_guide_btn, "
                                     "menu.shortcuts, -, help.center, diagnose.entry.label");
    EXPECT_EQ(model.menus.size(), 10u);
}

TEST(MenuBarModel, DirectorLinkEntryCarriesItsFixedPrefix) {
    const MenuBarModel model = buildMenuBarModel(contextFor(StudioMacMainMode::director));
    const MenuItem* link = model.item(QStringLiteral("mac.inline.32f502b344c0addd"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->titlePrefix, QStringLiteral("RAVIK Link · "));
    EXPECT_EQ(link->action.notification, QStringLiteral("RavikFramewell.ShowAndroidPhoneSource"));
}

TEST(MenuBarModel, ReplaySaveIsEnabledOnlyWhileBufferingAndNotSaving) {
    struct Case {
        bool buffering;
        bool saving;
        bool enabled;
    };
    for (const Case& c : std::vector<Case>{{false, false, false}, {true, false, true}, {true, true, false},
                                           {false, true, false}}) {
        SCOPED_TRACE(testing::Message() << "buffering=" << c.buffering << " saving=" << c.saving);
        MenuContext context = contextFor(StudioMacMainMode::director);
        context.isReplayBuffering = c.buffering;
        context.isSavingReplay = c.saving;
        const MenuBarModel model = buildMenuBarModel(context);
        const MenuItem* save = model.item(QStringLiteral("studio.replay.save"));
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->enabled, c.enabled);
    }
    // Every other item is always enabled, but hub firmware until its window
    // exists (covered on its own).
    for (const StudioMacMainMode mode : {StudioMacMainMode::single, StudioMacMainMode::director}) {
        for (const Menu& menu : buildMenuBarModel(contextFor(mode)).menus) {
            for (const MenuItem& item : menu.items) {
                if (item.titleKey != QLatin1String("studio.replay.save") &&
                    item.titleKey != QLatin1String("hub_firmware.title")) {
                    EXPECT_TRUE(item.enabled) << item.titleKey.toStdString();
                }
            }
        }
    }
}

// Every item with a shortcut, in both workspaces, and how Linux users read it.
TEST(MenuBarModel, ShortcutsUseCtrlAndReadAsOnLinux) {
    struct Case {
        StudioMacMainMode mode;
        std::map<std::string, std::string> shortcuts;
    };
    const std::map<std::string, std::string> shared = {
        {"mac.menu.settings", "Ctrl+,"},       {"desktop_menu.quit", "Ctrl+Q"},
        {"menu.start_stop_recording", "Ctrl+R"}, {"desktop_menu.close_window", "Ctrl+W"},
        {"desktop_menu.undo", "Ctrl+Z"},         {"desktop_menu.redo", "Ctrl+Shift+Z"},
        {"desktop_menu.cut", "Ctrl+X"},          {"desktop_menu.copy", "Ctrl+C"},
        {"desktop_menu.paste", "Ctrl+V"},        {"desktop_menu.select_all", "Ctrl+A"},
        {"menu.fullscreen", "Ctrl+G"},           {"compact_preview.menu", "Ctrl+Alt+P"},
        {"menu.toggle_sidebar", "Ctrl+B"},       {"highlight.inbox.title", "Ctrl+Alt+H"},
        {"menu.toggle_mute", "Ctrl+M"},          {"palette.title", "Ctrl+K"},
        {"menu.shortcuts", "Ctrl+/"},
    };
    auto single = shared;
    single.insert({{"menu.screenshot", "Ctrl+S"},
                   {"toolbar.refresh", "Ctrl+Shift+R"},
                   {"menu.toggle_pause", "Ctrl+P"},
                   {"menu.mark_highlight", "Ctrl+Shift+H"}});
    auto director = shared;
    director.insert({"studio.replay.save", "Ctrl+Shift+H"});

    for (const Case& c : std::vector<Case>{{StudioMacMainMode::single, single}, {StudioMacMainMode::director, director}}) {
        SCOPED_TRACE(rawValue(c.mode).toStdString());
        std::map<std::string, std::string> actual;
        for (const Menu& menu : buildMenuBarModel(contextFor(c.mode)).menus) {
            for (const MenuItem& item : menu.items) {
                if (!item.shortcut.isEmpty()) {
                    actual[item.titleKey.toStdString()] = shortcutText(item.shortcut).toStdString();
                }
            }
        }
        EXPECT_EQ(actual, c.shortcuts);
        // No two items of one workspace share a shortcut.
        std::set<std::string> distinct;
        for (const auto& [key, text] : actual) {
            EXPECT_TRUE(distinct.insert(text).second) << "duplicate " << text;
        }
    }
}

TEST(MenuBarModel, ItemsPostTheirNotifications) {
    struct Case {
        StudioMacMainMode mode;
        const char* key;
        QString notification;
    };
    const std::vector<Case> cases = {
        {StudioMacMainMode::single, "settings.update_center", rawValue(MenuCommand::showUpdateCenter)},
        {StudioMacMainMode::single, "menu.screenshot", rawValue(MenuCommand::takeSnapshot)},
        {StudioMacMainMode::single, "sidebar.screenshot_dir", rawValue(MenuCommand::openSnapshotFolder)},
        {StudioMacMainMode::single, "menu.mark_highlight", rawValue(MenuCommand::markHighlight)},
        {StudioMacMainMode::director, "studio.replay.save", rawValue(MenuCommand::markHighlight)},
        {StudioMacMainMode::single, "highlight.inbox.title", QStringLiteral("RavikFramewell.OpenHighlightInbox")},
        {StudioMacMainMode::single, "mac.v2.guide.title", QStringLiteral("RavikFramewell.ShowV2Guide")},
        {StudioMacMainMode::single, "help.center", rawValue(MenuCommand::showTroubleshooting)},
        {StudioMacMainMode::single, "diagnose.entry.label", rawValue(MenuCommand::showFeedback)},
        {StudioMacMainMode::single, "lut.studio_title", rawValue(MenuCommand::showWorkshop)},
        {StudioMacMainMode::single, "mac.inline.541e50e344df7a86", rawValue(MenuCommand::showDirector)},
        {StudioMacMainMode::single, "hub_firmware.title", QString()},
        {StudioMacMainMode::single, "menu.about", QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const MenuBarModel model = buildMenuBarModel(contextFor(c.mode));
        const MenuItem* item = model.item(QString::fromLatin1(c.key));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->action.notification, c.notification);
    }
}

TEST(MenuBarModel, HubFirmwareIsDisabledWithItsReasonUntilTheApplicationSuppliesTheWindow) {
    struct Case {
        bool windowAvailable;
        bool enabled;
        QString reasonKey;
    };
    const Case cases[] = {
        {false, false, QStringLiteral("hub_firmware.unavailable")},
        {true, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windowAvailable);
        MenuContext context;
        context.hubFirmwareWindowAvailable = c.windowAvailable;
        const MenuBarModel model = buildMenuBarModel(context);
        const MenuItem* item = model.item(QStringLiteral("hub_firmware.title"));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->enabled, c.enabled);
        EXPECT_EQ(item->disabledReasonKey, c.reasonKey);
    }
}

TEST(MenuBarModel, RecordingAndFullScreenActDirectlyOnlyWhileTheStudioTakesTheShortcuts) {
    const MenuBarModel model = buildMenuBarModel(MenuContext{});
    struct Case {
        const char* key;
        bool targets;
        MenuDispatch expected;
    };
    const std::vector<Case> cases = {
        {"menu.start_stop_recording", false, {rawValue(MenuCommand::toggleRecording), MenuHandler::none}},
        {"menu.start_stop_recording", true, {QString(), MenuHandler::toggleProgramRecording}},
        {"menu.fullscreen", false, {rawValue(MenuCommand::toggleGameMode), MenuHandler::none}},
        {"menu.fullscreen", true, {QString(), MenuHandler::toggleFullScreen}},
        // Other items ignore the studio routing.
        {"menu.toggle_mute", true, {rawValue(MenuCommand::toggleMute), MenuHandler::none}},
        {"hub_firmware.title", false, {QString(), MenuHandler::showHubFirmware}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " targets=" << c.targets);
        const MenuItem* item = model.item(QString::fromLatin1(c.key));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(resolveMenuAction(item->action, c.targets), c.expected);
    }
}

TEST(MenuBarModel, StandardItemsCarryTheNamesTheRelabelRecognises) {
    const MenuBarModel model = buildMenuBarModel(MenuContext{});
    struct Case {
        MenuId menu;
        const char* name;
    };
    const std::vector<Case> cases = {
        {MenuId::application, StandardMenuActions::terminate}, {MenuId::file, StandardMenuActions::performClose},
        {MenuId::edit, StandardMenuActions::undo},             {MenuId::edit, StandardMenuActions::cut},
        {MenuId::edit, StandardMenuActions::paste},            {MenuId::window, StandardMenuActions::performMiniaturize},
        {MenuId::window, StandardMenuActions::arrangeInFront}, {MenuId::view, StandardMenuActions::toggleFullScreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int holders = 0;
        for (const Menu& menu : model.menus) {
            for (const MenuItem& item : menu.items) {
                if (item.standardName == QLatin1String(c.name)) {
                    ++holders;
                    EXPECT_EQ(menu.id, c.menu);
                }
            }
        }
        EXPECT_EQ(holders, 1);
    }
}

TEST(MenuBarModel, HighlightShadowDefaultFromTheEnvironment) {
    const std::vector<std::pair<std::optional<QString>, bool>> cases = {
        {std::nullopt, true},          {QStringLiteral("0"), false}, {QStringLiteral("false"), false},
        {QStringLiteral("FaLsE"), false}, {QStringLiteral("1"), true},  {QStringLiteral(""), true},
        {QStringLiteral("no"), true},   {QStringLiteral("00"), true},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(highlightShadowDefaultFor(value), expected) << value.value_or(QStringLiteral("<absent>")).toStdString();
    }
}

TEST(MenuBarModel, AboutTextsNameTheLabBuildAndFallBack) {
    EXPECT_EQ(aboutPanelTexts(QStringLiteral("com.ravik.capture.macos.v21lab"), {}),
              (AboutPanelTexts{QStringLiteral("Ravik Studio V2.1 Lab"), QStringLiteral("1.0.0"),
                               QStringLiteral("Build 1")}));
    EXPECT_EQ(aboutPanelTexts(QStringLiteral("com.ravik.capture.macos.v21lab.x"),
                              {{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1.3")},
                               {QStringLiteral("CFBundleVersion"), QStringLiteral("412")}}),
              (AboutPanelTexts{QStringLiteral("Ravik Studio"), QStringLiteral("2.1.3"), QStringLiteral("Build 412")}));
}

TEST(MenuBarModel, NarrowMainWindowsAreWidenedWhenShown) {
    EXPECT_EQ(mainWindowContentResize(QSize(1599, 2000)), std::optional<QSize>(QSize(1600, 900)));
    EXPECT_EQ(mainWindowContentResize(QSize(1600, 300)), std::nullopt);
}

TEST(MenuBarModel, OnlyAPrimaryUnhostedCopyShowsWindowContent) {
    EXPECT_TRUE(mainWindowShowsContent(true, false));
    EXPECT_FALSE(mainWindowShowsContent(false, false));
    EXPECT_FALSE(mainWindowShowsContent(true, true));
    EXPECT_FALSE(mainWindowShowsContent(false, true));
}

}  // namespace
}  // namespace framewell
