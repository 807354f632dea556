#include "app/L10nManager.h"

#include "app/StandardMenuActions.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QAction>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <thread>

namespace framewell {
namespace {

namespace actions = StandardMenuActions;
using Keys = std::vector<std::optional<QString>>;
using Info = L10nManager::MenuItemInfo;

Info submenu(std::initializer_list<const char*> names) {
    Info info{true, {}};
    for (const char* name : names) {
        info.actionNames.append(QString::fromLatin1(name));
    }
    return info;
}
const Info noSubmenu{false, {}};

std::optional<QString> key(const char* k) { return QString::fromLatin1(k); }

// Keys as one line ("-" for an item that keeps its title), for readable failures.
std::string describe(const Keys& keys) {
    QStringList parts;
    for (const std::optional<QString>& k : keys) {
        parts.append(k.value_or(QStringLiteral("-")));
    }
    return parts.join(QStringLiteral(", ")).toStdString();
}

// ---- Classification ---------------------------------------------------------

TEST(L10nManagerMenuKeys, TenItemsFollowTheFixedOrder) {
    // With ten items the position decides, whatever the submenus contain.
    std::vector<Info> items(10, submenu({actions::undo}));
    items[4] = noSubmenu;
    const Keys expected{std::nullopt,
                        key("desktop_menu.file"),
                        key("desktop_menu.edit"),
                        key("desktop_menu.view"),
                        key("settings.tab_capture"),
                        key("mac.menu.workspace"),
                        key("mac.menu.account"),
                        key("menu.tools"),
                        key("desktop_menu.window"),
                        key("desktop_menu.help")};
    EXPECT_EQ(describe(L10nManager::relabelKeys(items)), describe(expected));
}

TEST(L10nManagerMenuKeys, OtherCountsAreClassifiedByActionNames) {
    struct Case {
        const char* name;
        std::vector<Info> items;
        Keys expected;
    };
    const std::vector<Case> cases{
        {"standard menus and exactly four custom ones",
         {submenu({actions::terminate}), submenu({actions::cut}), submenu({"", actions::performClose}),
          submenu({"record:"}), submenu({}), submenu({"signIn:"}), submenu({"tool:"}),
          submenu({actions::performMiniaturize}), submenu({actions::toggleToolbarShown}), noSubmenu, submenu({})},
         {std::nullopt, key("desktop_menu.edit"), key("desktop_menu.file"), key("settings.tab_capture"),
          key("mac.menu.workspace"), key("mac.menu.account"), key("menu.tools"), key("desktop_menu.window"),
          key("desktop_menu.view"), std::nullopt, key("desktop_menu.help")}},
        {"three custom menus keep their titles",
         {submenu({actions::terminate}), submenu({actions::performClose}), submenu({}), submenu({}), submenu({}),
          submenu({actions::arrangeInFront}), submenu({})},
         {std::nullopt, key("desktop_menu.file"), std::nullopt, std::nullopt, std::nullopt,
          key("desktop_menu.window"), key("desktop_menu.help")}},
        {"five custom menus keep their titles",
         {submenu({}), submenu({}), submenu({}), submenu({}), submenu({}), submenu({actions::paste}), submenu({})},
         {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, key("desktop_menu.edit"),
          key("desktop_menu.help")}},
        {"earlier tests win over later ones",
         {submenu({actions::performClose, actions::undo}), submenu({actions::toggleFullScreen, actions::arrangeInFront}),
          submenu({actions::terminate, actions::paste})},
         {key("desktop_menu.edit"), key("desktop_menu.window"), std::nullopt}},
        {"a recognised last menu is not Help",
         {submenu({actions::terminate}), submenu({actions::toggleFullScreen})},
         {std::nullopt, key("desktop_menu.view")}},
        {"a last item without submenu is not Help",
         {submenu({actions::performClose}), submenu({}), noSubmenu},
         {key("desktop_menu.file"), std::nullopt, std::nullopt}},
        {"empty bar", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(L10nManager::relabelKeys(c.items)), describe(c.expected));
    }
}

// ---- Relabelling a real menu bar --------------------------------------------

class L10nManagerMenuBar : public ::testing::Test {
protected:
    void SetUp() override {
        writeTable(QStringLiteral("en"), {{QStringLiteral("desktop_menu.file"), QStringLiteral("File & Print")},
                                          {QStringLiteral("desktop_menu.edit"), QStringLiteral("Edit")},
                                          {QStringLiteral("desktop_menu.view"), QStringLiteral("View")},
                                          {QStringLiteral("desktop_menu.window"), QStringLiteral("Window")},
                                          {QStringLiteral("desktop_menu.help"), QStringLiteral("Help")},
                                          {QStringLiteral("settings.tab_capture"), QStringLiteral("Capture")},
                                          {QStringLiteral("mac.menu.workspace"), QStringLiteral("Workspace")},
                                          {QStringLiteral("mac.menu.account"), QStringLiteral("Account")},
                                          {QStringLiteral("menu.tools"), QStringLiteral("Tools")}});
        writeTable(QStringLiteral("ja"), {{QStringLiteral("desktop_menu.file"), QStringLiteral("ファイル")},
                                          {QStringLiteral("desktop_menu.help"), QStringLiteral("ヘルプ")}});
        defaults.set(QStringLiteral("preferredLanguage"), QStringLiteral("en"));
        manager = std::make_unique<L10nManager>(defaults, folder.path());
        manager->setMainMenuBar(&bar);
    }

    void writeTable(const QString& code, const QJsonObject& entries) {
        QFile file(folder.file(code + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(entries).toJson());
    }

    QMenu* addMenu(const QString& title, std::initializer_list<const char*> names) {
        QMenu* menu = bar.addMenu(title);
        addItems(menu, names);
        return menu;
    }
    static void addItems(QMenu* menu, std::initializer_list<const char*> names) {
        menu->addSeparator();  // unnamed items do not disturb the classification
        for (const char* name : names) {
            menu->addAction(QStringLiteral("item"))->setObjectName(QString::fromLatin1(name));
        }
    }

    // The bar's top-level titles, " | "-separated; each submenu's title must
    // match its item's text.
    std::string titles() const {
        QStringList list;
        for (const QAction* action : bar.actions()) {
            list.append(action->text());
            if (const QMenu* menu = action->menu()) {
                EXPECT_EQ(menu->title().toStdString(), action->text().toStdString());
            }
        }
        return list.join(QStringLiteral(" | ")).toStdString();
    }

    // Applies the language and runs everything it scheduled, including any
    // pass caused by the relabel's own changes.
    void applyAndDrain() {
        manager->applyLanguage();
        scheduler.runPending();
        EXPECT_EQ(scheduler.pendingCount(), 0u);
    }

    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    platform::UserDefaults defaults;
    test::TempDir folder;
    std::unique_ptr<L10nManager> manager;
    QMenuBar bar;
};

TEST_F(L10nManagerMenuBar, TenMenusAreRelabelledInFixedOrder) {
    addMenu(QStringLiteral("Ravik"), {actions::terminate});
    for (int i = 1; i < 10; ++i) {
        if (i == 4) {
            bar.addAction(QStringLiteral("Plain"));  // no submenu: left alone
        } else {
            addMenu(QStringLiteral("m%1").arg(i), {});
        }
    }

    applyAndDrain();

    EXPECT_EQ(titles(), "Ravik | File && Print | Edit | View | Plain | Workspace | Account | Tools | Window | Help");
}

TEST_F(L10nManagerMenuBar, StandardMenusFollowTheLanguageWhileUnknownCustomMenusKeepTitles) {
    addMenu(QStringLiteral("Ravik"), {actions::terminate});
    addMenu(QStringLiteral("Datei"), {actions::performClose});
    addMenu(QStringLiteral("Bearbeiten"), {actions::undo, actions::cut});
    addMenu(QStringLiteral("Aufnahme"), {"record:"});
    addMenu(QStringLiteral("Fenster"), {actions::arrangeInFront});
    addMenu(QStringLiteral("Hilfe"), {});

    applyAndDrain();
    EXPECT_EQ(titles(), "Ravik | File && Print | Edit | Aufnahme | Window | Help");

    manager->setPreferredLanguage(QStringLiteral("ja"));
    scheduler.runPending();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // The ja table lacks the Edit and Window keys: the keys show, not English.
    EXPECT_EQ(titles(), "Ravik | ファイル | desktop_menu.edit | Aufnahme | desktop_menu.window | ヘルプ");
}

TEST_F(L10nManagerMenuBar, ManyRequestsCoalesceIntoOneRelabel) {
    QMenu* file = addMenu(QStringLiteral("Datei"), {actions::performClose});
    addMenu(QStringLiteral("Hilfe"), {});

    for (int i = 0; i < 5; ++i) {
        manager->applyLanguage();
    }
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    EXPECT_EQ(scheduler.runPending(), 1u);
    EXPECT_EQ(file->title(), QStringLiteral("File && Print"));

    // Once it has run, a new request schedules a new relabel.
    manager->applyLanguage();
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.runPending();
}

TEST_F(L10nManagerMenuBar, RequestFromAnotherThreadRelabelsOnTheMainScheduler) {
    QMenu* file = addMenu(QStringLiteral("Datei"), {actions::performClose});
    addMenu(QStringLiteral("Hilfe"), {});

    std::thread worker([this] { manager->applyLanguage(); });
    worker.join();

    EXPECT_EQ(file->title(), QStringLiteral("Datei"));  // nothing touched the menu off the main thread
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.runPending();
    EXPECT_EQ(file->title(), QStringLiteral("File && Print"));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(L10nManagerMenuBar, ScheduledWorkDoesNothingOnceTheManagerIsGone) {
    QMenu* file = addMenu(QStringLiteral("Datei"), {actions::performClose});
    manager->applyLanguage();
    std::thread worker([this] { manager->applyLanguage(); });
    worker.join();

    manager.reset();
    scheduler.runPending();

    EXPECT_EQ(file->title(), QStringLiteral("Datei"));
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(L10nManagerMenuBar, MenuChangesAfterTheFirstRelabelTriggerAnotherAndSettle) {
    addMenu(QStringLiteral("Ravik"), {actions::terminate});
    QMenu* file = addMenu(QStringLiteral("Datei"), {actions::performClose});
    QMenu* help = addMenu(QStringLiteral("Hilfe"), {});

    // Before the first relabel nobody watches the bar.
    file->setTitle(QStringLiteral("Dossier"));
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    applyAndDrain();
    EXPECT_EQ(titles(), "Ravik | File && Print | Help");

    // A menu added later (its items after it) is picked up through the observer.
    auto* window = new QMenu(QStringLiteral("Fenster"), &bar);
    bar.insertMenu(help->menuAction(), window);
    addItems(window, {actions::performMiniaturize});
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.runPending();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    EXPECT_EQ(titles(), "Ravik | File && Print | Window | Help");

    // Someone renaming a standard menu gets it put back, and the relabel's
    // own change ends the chain.
    file->setTitle(QStringLiteral("Dossier"));
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.runPending();
    EXPECT_EQ(file->title(), QStringLiteral("File && Print"));
    EXPECT_EQ(scheduler.pendingCount(), 0u);

    // Removing a menu is observed as well.
    bar.removeAction(window->menuAction());
    EXPECT_EQ(scheduler.pendingCount(), 1u);
    scheduler.runPending();
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(L10nManagerMenuBar, MenuTeardownAfterTheMainSchedulerIsGoneIsIgnored) {
    addMenu(QStringLiteral("Datei"), {actions::performClose});
    applyAndDrain();

    // At exit the main scheduler goes away before the window and its menus.
    platform::Scheduler::setMain(nullptr);
    bar.clear();
    platform::Scheduler::setMain(&scheduler);

    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(L10nManagerMenuBar, NoMenuBarIsNoWork) {
    manager->setMainMenuBar(nullptr);
    addMenu(QStringLiteral("Datei"), {actions::performClose});
    applyAndDrain();
    EXPECT_EQ(bar.actions().front()->text(), QStringLiteral("Datei"));
}

}  // namespace
}  // namespace framewell
