#include "shell/MenuBarBuilder.h"

#include "app/L10nManager.h"
#include "app/BuildInfo.h"
#include "app/MenuCommand.h"
#include "platform/AppFolders.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "studio/StudioMacController.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QWidget>
#include <QWidgetAction>

namespace framewell {

namespace {

// Menu texts treat '&' as a mnemonic marker; table texts are plain.
QString menuText(QString text) {
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return text;
}

}  // namespace

MenuBarBuilder::MenuBarBuilder(QMenuBar& bar, Services services, QObject* parent)
    : QObject(parent), bar_(&bar), services_(services) {
    platform::assertMainThread();
    connect(&services_.studio, &StudioMacController::changed, this, [this] { rebuild(); });
    connect(&services_.l10n, &L10nManager::changed, this, [this] { rebuild(true); });
    connect(&services_.defaults, &platform::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == MenuSettingsKeys::simpleLayout || key == MenuSettingsKeys::highlightShadowEnabled) {
            rebuild();
        }
    });
    rebuild(true);
}

MenuBarBuilder::~MenuBarBuilder() {
    for (const QPointer<QMenu>& menu : menus_) {
        delete menu.data();
    }
}

void MenuBarBuilder::setV21HighlightShadowEnabled(bool enabled) {
    v21Enabled_ = enabled;
    rebuild();
}

void MenuBarBuilder::setApplicationName(const QString& name) {
    applicationName_ = name;
    rebuild();
}

void MenuBarBuilder::setStudioShortcutTargetsMainWindow(std::function<bool()> predicate) {
    studioTargetsMainWindow_ = std::move(predicate);
}

void MenuBarBuilder::setHandler(MenuHandler handler, std::function<void()> work) {
    handlers_.insert(static_cast<int>(handler), std::move(work));
    rebuild();  // an item may become available
}

void MenuBarBuilder::setGuidesControlsFactory(std::function<QWidget*(std::function<void(bool)>)> factory) {
    guidesFactory_ = std::move(factory);
    rebuild(true);
}

MenuContext MenuBarBuilder::currentContext() const {
    MenuContext context;
    context.mainMode = services_.studio.mainMode();
    context.isReplayBuffering = services_.studio.isReplayBuffering();
    context.isSavingReplay = services_.studio.isSavingReplay();
    context.simpleLayout = services_.defaults.boolValue(MenuSettingsKeys::simpleLayout).value_or(false);
    context.highlightShadowEnabled =
        services_.defaults.boolValue(MenuSettingsKeys::highlightShadowEnabled).value_or(true);
    context.v21HighlightShadowEnabled = v21Enabled_;
    context.applicationName = applicationName_;
    context.hubFirmwareWindowAvailable = handlers_.contains(static_cast<int>(MenuHandler::showHubFirmware));
    return context;
}

QAction* MenuBarBuilder::action(const QString& key) const { return actions_.value(key).data(); }

void MenuBarBuilder::rebuild(bool force) {
    platform::assertMainThread();
    QMenuBar* const bar = bar_.data();
    if (bar == nullptr) {
        return;
    }
    MenuBarModel next = buildMenuBarModel(currentContext());
    if (built_ && !force && next == model_) {
        return;
    }
    model_ = std::move(next);
    built_ = true;

    // An item may have caused this rebuild from its own triggered signal, so
    // the old menus (and their actions) go away only once control is back
    // in the event loop.
    bar->clear();
    for (const QPointer<QMenu>& menu : menus_) {
        if (menu) {
            menu->deleteLater();
        }
    }
    menus_.clear();
    actions_.clear();

    for (const Menu& entry : model_.menus) {
        const QString text =
            entry.titleKey.isEmpty() ? menuText(entry.literalTitle) : menuText(services_.l10n.text(entry.titleKey));
        auto* const menu = new QMenu(text, bar);
        fill(*menu, entry.items);
        bar->addMenu(menu);
        menus_.emplace_back(menu);
    }
    emit rebuilt();
}

QString MenuBarBuilder::title(const MenuItem& item) const {
    return menuText(item.titlePrefix + services_.l10n.text(item.titleKey));
}

void MenuBarBuilder::fill(QMenu& menu, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::separator:
            menu.addSeparator();
            break;
        case MenuItem::Kind::submenu: {
            QMenu* const submenu = menu.addMenu(title(item));
            submenu->setEnabled(item.enabled);
            actions_.insert(item.titleKey, submenu->menuAction());
            fill(*submenu, item.children);
            if (item.embedded == MenuItem::Embedded::compositionGuides && guidesFactory_) {
                platform::NotificationCenter& center = services_.center;
                QWidget* const panel = guidesFactory_([&center](bool transfer) {
                    center.post(MenuNotifications::monitorTransfer, std::any(transfer));
                });
                if (panel != nullptr) {
                    auto* const holder = new QWidgetAction(submenu);
                    holder->setDefaultWidget(panel);
                    submenu->addAction(holder);
                }
            }
            break;
        }
        case MenuItem::Kind::action: {
            QAction* const action = menu.addAction(title(item));
            action->setShortcut(item.shortcut);
            action->setEnabled(item.enabled);
            if (!item.enabled && !item.disabledReasonKey.isEmpty()) {
                const QString reason = services_.l10n.text(item.disabledReasonKey);
                action->setToolTip(reason);
                action->setStatusTip(reason);
                menu.setToolTipsVisible(true);
            }
            if (item.checked) {
                action->setCheckable(true);
                action->setChecked(*item.checked);
            }
            if (!item.standardName.isEmpty()) {
                action->setObjectName(item.standardName);
            }
            action->setProperty("titleKey", item.titleKey);
            connect(action, &QAction::triggered, this, [this, chosen = item.action] { choose(chosen); });
            actions_.insert(item.titleKey, action);
            break;
        }
        }
    }
}

void MenuBarBuilder::choose(const MenuItemAction& action) {
    platform::assertMainThread();
    const bool targets = studioTargetsMainWindow_ ? studioTargetsMainWindow_() : false;
    const MenuDispatch dispatch = resolveMenuAction(action, targets);
    if (!dispatch.notification.isEmpty()) {
        if (const std::optional<MenuCommand> command = fromRawValue<MenuCommand>(dispatch.notification)) {
            postMenuCommand(*command, services_.center);
        } else {
            services_.center.post(dispatch.notification);
        }
    }
    if (dispatch.handler != MenuHandler::none) {
        runHandler(dispatch.handler);
    }
}

void MenuBarBuilder::runHandler(MenuHandler handler) {
    const auto found = handlers_.constFind(static_cast<int>(handler));
    if (found != handlers_.constEnd() && *found) {
        (*found)();
        return;
    }
    runBuiltInHandler(handler);
}

void MenuBarBuilder::runBuiltInHandler(MenuHandler handler) {
    // The active window, or the bar's own when the desktop gave none focus
    // (no window manager, or the menu used while another program is active).
    QWidget* window = QApplication::activeWindow();
    if (window == nullptr && bar_ != nullptr) {
        window = bar_->window();
    }
    const auto onFocus = [](const char* slot) {
        if (QWidget* const focus = QApplication::focusWidget()) {
            // Text editors have these slots; other widgets simply lack them.
            if (focus->metaObject()->indexOfSlot(QByteArray(slot).append("()").constData()) >= 0) {
                QMetaObject::invokeMethod(focus, slot);
            }
        }
    };
    switch (handler) {
    case MenuHandler::toggleSimpleLayout:
        services_.defaults.set(MenuSettingsKeys::simpleLayout,
                               !services_.defaults.boolValue(MenuSettingsKeys::simpleLayout).value_or(false));
        break;
    case MenuHandler::undo:
        onFocus("undo");
        break;
    case MenuHandler::redo:
        onFocus("redo");
        break;
    case MenuHandler::cut:
        onFocus("cut");
        break;
    case MenuHandler::copy:
        onFocus("copy");
        break;
    case MenuHandler::paste:
        onFocus("paste");
        break;
    case MenuHandler::selectAll:
        onFocus("selectAll");
        break;
    case MenuHandler::toggleFullScreen:
        if (window != nullptr) {
            window->setWindowState(window->windowState() ^ Qt::WindowFullScreen);
        }
        break;
    case MenuHandler::minimize:
        if (window != nullptr) {
            window->showMinimized();
        }
        break;
    case MenuHandler::zoom:
        if (window != nullptr) {
            window->setWindowState(window->windowState() ^ Qt::WindowMaximized);
        }
        break;
    case MenuHandler::closeWindow:
        if (window != nullptr) {
            window->close();
        }
        break;
    case MenuHandler::bringAllToFront:
        for (QWidget* const top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && !top->isMinimized()) {
                top->raise();
            }
        }
        break;
    case MenuHandler::showAbout: {
        const AboutPanelTexts texts = aboutPanelTexts(
            platform::bundleIdentifier(),
            QVariantMap{{QStringLiteral("CFBundleShortVersionString"), QString::fromUtf8(build::appVersion)}});
        QMessageBox box(window);
        box.setWindowTitle(texts.applicationName);
        box.setTextFormat(Qt::PlainText);
        box.setText(texts.applicationName + QLatin1Char('\n') + texts.version + QStringLiteral(" (") + texts.build +
                    QLatin1Char(')'));
        box.setInformativeText(services_.l10n.text(texts.creditsKey));
        box.exec();
        break;
    }
    case MenuHandler::none:
    case MenuHandler::toggleProgramRecording:
    case MenuHandler::showHubFirmware:
    case MenuHandler::showV21Guide:
    case MenuHandler::quit:
        // The application supplies these through setHandler.
        break;
    }
}

}  // namespace framewell
