#include "shell/MenuBarBuilder.h"

#include "EnglishTexts.h"

#include "app/L10nManager.h"
#include "app/MenuCommand.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "studio/StudioMacController.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace framewell {
namespace {

class MenuBarBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeTable(QStringLiteral("en"), {{QStringLiteral("desktop_menu.file"), QStringLiteral("File")},
                                          {QStringLiteral("desktop_menu.edit"), QStringLiteral("Edit")},
                                          {QStringLiteral("desktop_menu.view"), QStringLiteral("View")},
                                          {QStringLiteral("desktop_menu.window"), QStringLiteral("Window")},
                                          {QStringLiteral("desktop_menu.help"), QStringLiteral("Help")},
                                          {QStringLiteral("settings.tab_capture"), QStringLiteral("Capture & Audio")},
                                          {QStringLiteral("mac.menu.workspace"), QStringLiteral("Workspace")},
                                          {QStringLiteral("mac.menu.account"), QStringLiteral("Account")},
                                          {QStringLiteral("menu.tools"), QStringLiteral("Tools")},
                                          {QStringLiteral("menu.toggle_mute"), QStringLiteral("Mute & Unmute")},
                                          {QStringLiteral("mac.inline.32f502b344c0addd"), QStringLiteral("Phone")}});
        writeTable(QStringLiteral("ja"), {{QStringLiteral("desktop_menu.file"), QStringLiteral("ファイル")},
                                          {QStringLiteral("desktop_menu.help"), QStringLiteral("ヘルプ")},
                                          {QStringLiteral("desktop_menu.view"), QStringLiteral("表示")},
                                          {QStringLiteral("desktop_menu.window"), QStringLiteral("ウインドウ")},
                                          {QStringLiteral("menu.toggle_mute"), QStringLiteral("ミュート")}});
        defaults.set(QStringLiteral("preferredLanguage"), QStringLiteral("en"));
        l10n = std::make_unique<L10nManager>(defaults, folder.path());
        l10n->setMainMenuBar(&bar);
        builder = std::make_unique<MenuBarBuilder>(bar, MenuBarBuilder::Services{studio, *l10n, defaults, center});
        scheduler.runPending();
    }

    void writeTable(const QString& code, const QJsonObject& entries) {
        QFile file(folder.file(code + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(entries).toJson());
    }

    std::string titles() const {
        QStringList list;
        for (const QAction* action : bar.actions()) {
            list.append(action->text());
        }
        return list.join(QStringLiteral(" | ")).toStdString();
    }

    // The item texts of the top-level menu at `index`.
    std::string itemTexts(int index) const {
        QStringList list;
        for (const QAction* action : bar.actions().at(index)->menu()->actions()) {
            list.append(action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        return list.join(QStringLiteral(", ")).toStdString();
    }

    // Records every post of `name`.
    platform::NotificationCenter::Observation record(const QString& name) {
        return center.addObserver(name, [this](const platform::Notification& n) {
            posted.append(n.name);
            objects.push_back(n.object);
        });
    }

    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    platform::UserDefaults defaults;
    test::TempDir folder;
    std::unique_ptr<L10nManager> l10n;
    StudioMacController studio;
    platform::NotificationCenter center;
    QMenuBar bar;
    std::unique_ptr<MenuBarBuilder> builder;
    QStringList posted;
    std::vector<std::any> objects;
};

TEST_F(MenuBarBuilderTest, BuildsTenMenusWithTableTextsAndLiteralAmpersands) {
    EXPECT_EQ(titles(),
              "Ravik Studio | File | Edit | View | Capture && Audio | Workspace | Account | Tools | Window | Help");
    // Missing keys show the key itself.
    EXPECT_EQ(itemTexts(4), "toolbar.refresh, -, Mute && Unmute, menu.toggle_pause, menu.mark_highlight");
    QAction* refresh = builder->action(QStringLiteral("toolbar.refresh"));
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->shortcut().toString(QKeySequence::NativeText), QStringLiteral("Ctrl+Shift+R"));
    EXPECT_EQ(builder->action(QStringLiteral("desktop_menu.quit"))->objectName(), QStringLiteral("terminate:"));
}

TEST_F(MenuBarBuilderTest, HubFirmwareSaysWhyItIsDisabledUntilAHandlerShowsItsWindow) {
    // The reason as an English reader sees it: the application's own table.
    const QString reason = test::englishText("hub_firmware.unavailable");
    ASSERT_FALSE(reason.isEmpty());
    writeTable(QStringLiteral("en"), {{QStringLiteral("hub_firmware.unavailable"), reason}});
    builder.reset();
    l10n = std::make_unique<L10nManager>(defaults, folder.path());
    builder = std::make_unique<MenuBarBuilder>(bar, MenuBarBuilder::Services{studio, *l10n, defaults, center});

    QAction* item = builder->action(QStringLiteral("hub_firmware.title"));
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->toolTip(), reason);
    EXPECT_EQ(item->statusTip(), reason);
    const auto* tools = qobject_cast<QMenu*>(item->parent());
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(tools->toolTipsVisible());

    int shown = 0;
    builder->setHandler(MenuHandler::showHubFirmware, [&shown] { ++shown; });
    item = builder->action(QStringLiteral("hub_firmware.title"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_TRUE(item->statusTip().isEmpty());
    item->trigger();
    EXPECT_EQ(shown, 1);
}

TEST_F(MenuBarBuilderTest, WorkspaceSwitchRebuildsAndReplayFlagsDriveTheSaveItem) {
    int rebuilds = 0;
    QObject::connect(builder.get(), &MenuBarBuilder::rebuilt, [&rebuilds] { ++rebuilds; });

    studio.setMainMode(StudioMacMainMode::director);
    EXPECT_EQ(rebuilds, 1);
    for (const char* gone : {"menu.screenshot", "sidebar.screenshot_dir", "toolbar.refresh", "menu.toggle_pause",
                             "menu.mark_highlight", "lut.studio_title", "guides.title"}) {
        EXPECT_EQ(builder->action(QString::fromLatin1(gone)), nullptr) << gone;
    }
    EXPECT_EQ(itemTexts(4), "Mute && Unmute, studio.replay.save");
    EXPECT_EQ(itemTexts(5), "mac.menu.main_preview, mac.inline.541e50e344df7a86, -, RAVIK Link · Phone");

    const auto saveEnabled = [this] { return builder->action(QStringLiteral("studio.replay.save"))->isEnabled(); };
    EXPECT_FALSE(saveEnabled());
    studio.setStandInState(true, false, false, false);
    EXPECT_TRUE(saveEnabled());
    studio.setStandInState(true, true, false, false);
    EXPECT_FALSE(saveEnabled());
    studio.setStandInState(true, false, false, false);
    EXPECT_TRUE(saveEnabled());
    EXPECT_EQ(rebuilds, 4);

    // A change the menus do not show leaves the bar alone.
    studio.setStandInState(true, false, true, true);
    EXPECT_EQ(rebuilds, 4);

    studio.setMainMode(StudioMacMainMode::single);
    EXPECT_NE(builder->action(QStringLiteral("menu.screenshot")), nullptr);
    EXPECT_EQ(builder->action(QStringLiteral("studio.replay.save")), nullptr);
    EXPECT_EQ(bar.actions().size(), 10);
}

TEST_F(MenuBarBuilderTest, ActionsPostTheirNotifications) {
    struct Case {
        StudioMacMainMode mode;
        const char* key;
        QString expected;
    };
    const std::vector<Case> cases = {
        {StudioMacMainMode::single, "menu.toggle_mute", rawValue(MenuCommand::toggleMute)},
        {StudioMacMainMode::single, "menu.mark_highlight", rawValue(MenuCommand::markHighlight)},
        {StudioMacMainMode::director, "studio.replay.save", rawValue(MenuCommand::markHighlight)},
        {StudioMacMainMode::single, "menu.start_stop_recording", rawValue(MenuCommand::toggleRecording)},
        {StudioMacMainMode::director, "menu.fullscreen", rawValue(MenuCommand::toggleGameMode)},
        {StudioMacMainMode::single, "mac.menu.settings", rawValue(MenuCommand::showSettings)},
        {StudioMacMainMode::director, "mac.inline.32f502b344c0addd", rawValue(MenuCommand::showAndroidPhoneSource)},
        {StudioMacMainMode::single, "highlight.inbox.title", QStringLiteral("RavikFramewell.OpenHighlightInbox")},
        {StudioMacMainMode::single, "mac.v2.guide.title", QStringLiteral("RavikFramewell.ShowV2Guide")},
    };
    std::vector<platform::NotificationCenter::Observation> observations;
    for (const auto& [command, name] : menuCommandRawValues) {
        (void)command;
        observations.push_back(record(QString::fromLatin1(name)));
    }
    observations.push_back(record(QStringLiteral("RavikFramewell.OpenHighlightInbox")));
    observations.push_back(record(QStringLiteral("RavikFramewell.ShowV2Guide")));
    studio.setStandInState(true, false, false, false);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        posted.clear();
        studio.setMainMode(c.mode);
        QAction* action = builder->action(QString::fromLatin1(c.key));
        ASSERT_NE(action, nullptr);
        action->trigger();
        EXPECT_EQ(posted, QStringList{c.expected});
    }
}

TEST_F(MenuBarBuilderTest, StudioShortcutsActDirectlyWhileTheDirectorTakesThem) {
    auto observation = record(rawValue(MenuCommand::toggleRecording));
    bool targets = true;
    int recordingToggles = 0;
    builder->setStudioShortcutTargetsMainWindow([&targets] { return targets; });
    builder->setHandler(MenuHandler::toggleProgramRecording, [&recordingToggles] { ++recordingToggles; });

    builder->action(QStringLiteral("menu.start_stop_recording"))->trigger();
    EXPECT_EQ(recordingToggles, 1);
    EXPECT_TRUE(posted.isEmpty());

    targets = false;
    builder->action(QStringLiteral("menu.start_stop_recording"))->trigger();
    EXPECT_EQ(recordingToggles, 1);
    EXPECT_EQ(posted, QStringList{rawValue(MenuCommand::toggleRecording)});
}

// Without a window manager (or with another program focused) no window is
// active; the window items then act on the window the menu bar belongs to.
TEST_F(MenuBarBuilderTest, CloseWindowClosesTheBarsWindowWhenNoWindowIsActive) {
    class CountingWindow : public QMainWindow {
    public:
        int closes = 0;

    protected:
        void closeEvent(QCloseEvent* event) override {
            ++closes;
            event->ignore();
        }
    };
    CountingWindow window;
    MenuBarBuilder windowMenus(*window.menuBar(), MenuBarBuilder::Services{studio, *l10n, defaults, center});
    ASSERT_EQ(QApplication::activeWindow(), nullptr);
    QAction* close = windowMenus.action(QStringLiteral("desktop_menu.close_window"));
    ASSERT_NE(close, nullptr);
    close->trigger();
    EXPECT_EQ(window.closes, 1);
}

TEST_F(MenuBarBuilderTest, SimpleLayoutToggleWritesTheSettingAndShowsIt) {
    QAction* toggle = builder->action(QStringLiteral("main.layout.simple"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_FALSE(toggle->isChecked());

    toggle->trigger();  // rebuilds the bar from inside the action's own signal
    EXPECT_EQ(defaults.boolValue(QStringLiteral("ui_simple_layout")), std::optional<bool>(true));
    EXPECT_TRUE(builder->action(QStringLiteral("main.layout.simple"))->isChecked());

    // With the highlight shadow off the View menu ends with the toggle.
    defaults.set(QStringLiteral("hlV21ShadowEnabled"), false);
    EXPECT_EQ(builder->action(QStringLiteral("highlight.inbox.title")), nullptr);
    EXPECT_EQ(bar.actions().at(3)->menu()->actions().constLast(), builder->action(QStringLiteral("main.layout.simple")));
}

TEST_F(MenuBarBuilderTest, GuidesPanelTransferPostsItsFlag) {
    auto observation = record(QStringLiteral("framewellMonitorTransfer"));
    std::function<void(bool)> transfer;
    builder->setGuidesControlsFactory([&transfer](std::function<void(bool)> callback) {
        transfer = std::move(callback);
        return new QCheckBox();
    });
    QAction* guides = builder->action(QStringLiteral("guides.title"));
    ASSERT_NE(guides, nullptr);
    ASSERT_NE(guides->menu(), nullptr);
    ASSERT_EQ(guides->menu()->actions().size(), 1);
    EXPECT_NE(qobject_cast<QWidgetAction*>(guides->menu()->actions().first()), nullptr);

    ASSERT_TRUE(transfer);
    transfer(true);
    ASSERT_EQ(posted, QStringList{QStringLiteral("framewellMonitorTransfer")});
    EXPECT_TRUE(std::any_cast<bool>(objects.at(0)));
}

TEST_F(MenuBarBuilderTest, LanguageChangeRebuildsAndTheRelabelKeepsStandardTitles) {
    l10n->setPreferredLanguage(QStringLiteral("ja"));
    scheduler.runPending();
    EXPECT_EQ(bar.actions().at(1)->text(), QStringLiteral("ファイル"));
    EXPECT_EQ(bar.actions().at(9)->text(), QStringLiteral("ヘルプ"));
    EXPECT_EQ(builder->action(QStringLiteral("menu.toggle_mute"))->text(), QStringLiteral("ミュート"));

    // The relabel recognises the standard menus of this bar by their items'
    // names, also when an extra menu breaks the fixed order.
    bar.actions().at(1)->menu()->setTitle(QStringLiteral("stale"));
    bar.actions().at(1)->setText(QStringLiteral("stale"));
    bar.actions().at(3)->setText(QStringLiteral("stale"));
    bar.actions().at(8)->setText(QStringLiteral("stale"));
    auto* extra = new QMenu(QStringLiteral("Extra"), &bar);
    bar.insertMenu(bar.actions().at(4), extra);
    scheduler.runPending();
    ASSERT_EQ(bar.actions().size(), 11);
    EXPECT_EQ(bar.actions().at(1)->text(), QStringLiteral("ファイル"));
    EXPECT_EQ(bar.actions().at(1)->menu()->title(), QStringLiteral("ファイル"));
    EXPECT_EQ(bar.actions().at(3)->text(), QStringLiteral("表示"));
    EXPECT_EQ(bar.actions().at(9)->text(), QStringLiteral("ウインドウ"));  // shifted by the extra menu
    EXPECT_EQ(bar.actions().at(4)->text(), QStringLiteral("Extra"));
}

}  // namespace
}  // namespace framewell
