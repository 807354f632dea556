#include "app/L10nManager.h"

#include "app/StandardMenuActions.h"
#include "platform/MainThread.h"
#include "platform/Scheduler.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

#include <array>

namespace framewell {

namespace {

// The titles of a menu bar laid out in the usual order: application menu,
// then these nine.
const std::array<const char*, 9> fixedOrderKeys{
    "desktop_menu.file", "desktop_menu.edit", "desktop_menu.view",   "settings.tab_capture", "mac.menu.workspace",
    "mac.menu.account",  "menu.tools",        "desktop_menu.window", "desktop_menu.help",
};

// The application's own menus, in the order they appear between the
// standard ones.
const std::array<const char*, 4> customMenuKeys{
    "settings.tab_capture",
    "mac.menu.workspace",
    "mac.menu.account",
    "menu.tools",
};

}  // namespace

void L10nManager::setMainMenuBar(QMenuBar* menuBar) {
    platform::assertMainThread();
    if (mainMenuBar_ == menuBar) {
        return;
    }
    if (mainMenuBar_ && nativeMenuObserverInstalled_) {
        mainMenuBar_->removeEventFilter(this);
    }
    // The next relabel installs the observer on the new bar.
    nativeMenuObserverInstalled_ = false;
    mainMenuBar_ = menuBar;
}

void L10nManager::applyLanguage() {
    // Without a main scheduler there is no main loop to relabel on (before
    // start-up finishes or while menus are torn down at exit): nothing to do.
    platform::Scheduler* const scheduler = platform::Scheduler::currentMain();
    if (scheduler == nullptr) {
        return;
    }
    if (!platform::isMainThread()) {
        scheduler->post([self = QPointer<L10nManager>(this)] {
            if (L10nManager* const manager = self.data()) {
                manager->applyLanguage();
            }
        });
        return;
    }
    // Bursts of menu changes (a builder adding a dozen items) end in one relabel.
    if (nativeMenuRefreshScheduled_) {
        return;
    }
    nativeMenuRefreshScheduled_ = true;
    scheduler->post([self = QPointer<L10nManager>(this)] {
        if (L10nManager* const manager = self.data()) {
            manager->relabelNativeMenu();
        }
    });
}

std::vector<std::optional<QString>> L10nManager::relabelKeys(const std::vector<MenuItemInfo>& items) {
    std::vector<std::optional<QString>> keys(items.size());
    if (items.size() == fixedOrderKeys.size() + 1) {
        for (std::size_t i = 0; i < fixedOrderKeys.size(); ++i) {
            keys[i + 1] = QString::fromLatin1(fixedOrderKeys[i]);
        }
        return keys;
    }

    std::vector<std::size_t> customMenus;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const MenuItemInfo& item = items[i];
        if (!item.hasSubmenu) {
            continue;
        }
        const auto has = [&item](const char* name) { return item.actionNames.contains(QLatin1String(name)); };
        namespace actions = StandardMenuActions;
        if (has(actions::terminate)) {
            continue;  // the application menu keeps its name
        }
        if (has(actions::undo) || has(actions::cut) || has(actions::paste)) {
            keys[i] = QStringLiteral("desktop_menu.edit");
        } else if (has(actions::performMiniaturize) || has(actions::arrangeInFront)) {
            keys[i] = QStringLiteral("desktop_menu.window");
        } else if (has(actions::performClose)) {
            keys[i] = QStringLiteral("desktop_menu.file");
        } else if (has(actions::toggleFullScreen) || has(actions::toggleToolbarShown)) {
            keys[i] = QStringLiteral("desktop_menu.view");
        } else if (i + 1 == items.size()) {
            keys[i] = QStringLiteral("desktop_menu.help");
        } else {
            customMenus.push_back(i);
        }
    }
    // Custom menus are only recognisable by position, which is trustworthy
    // only when the bar has exactly the expected set of them.
    if (customMenus.size() == customMenuKeys.size()) {
        for (std::size_t c = 0; c < customMenus.size(); ++c) {
            keys[customMenus[c]] = QString::fromLatin1(customMenuKeys[c]);
        }
    }
    return keys;
}

void L10nManager::relabelNativeMenu() {
    platform::assertMainThread();
    QMenuBar* const bar = mainMenuBar_.data();
    if (bar && !nativeMenuObserverInstalled_) {
        bar->installEventFilter(this);
        nativeMenuObserverInstalled_ = true;
    }
    if (bar) {
        std::vector<QPointer<QAction>> items;
        std::vector<MenuItemInfo> infos;
        for (QAction* action : bar->actions()) {
            MenuItemInfo info;
            if (const QMenu* submenu = action->menu()) {
                info.hasSubmenu = true;
                for (const QAction* entry : submenu->actions()) {
                    if (!entry->objectName().isEmpty()) {
                        info.actionNames.append(entry->objectName());
                    }
                }
            }
            items.emplace_back(action);
            infos.push_back(std::move(info));
        }

        const std::vector<std::optional<QString>> keys = relabelKeys(infos);
        for (std::size_t i = 0; i < items.size(); ++i) {
            QAction* const item = items[i].data();
            QMenu* const submenu = item ? item->menu() : nullptr;
            if (!keys[i] || !submenu) {
                continue;
            }
            // Table texts are plain text; a literal '&' would otherwise become a mnemonic.
            QString title = text(*keys[i]);
            title.replace(QLatin1Char('&'), QStringLiteral("&&"));
            // Only real changes are written, so the change events this causes
            // settle after a pass that finds nothing to do.
            if (item->text() != title) {
                item->setText(title);
            }
            if (submenu->title() != title) {
                submenu->setTitle(title);
            }
        }
    }
    nativeMenuRefreshScheduled_ = false;
}

bool L10nManager::eventFilter(QObject* watched, QEvent* event) {
    // qobject_cast first: while the bar is being destroyed it is no longer a
    // QMenuBar, and its children's removal events must not touch it as one.
    auto* const bar = qobject_cast<QMenuBar*>(watched);
    if (bar && bar == mainMenuBar_.data()) {
        switch (event->type()) {
        case QEvent::ActionAdded:
        case QEvent::ActionChanged:
        case QEvent::ActionRemoved:
            applyLanguage();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace framewell
