#pragma once

#include "shell/MenuBarModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace framewell {

class L10nManager;
class StudioMacController;

namespace platform {
class NotificationCenter;
class UserDefaults;
}  // namespace platform

// Keeps a QMenuBar equal to the menu model of the current workspace,
// language and settings. The bar is rebuilt whenever the workspace, the
// replay flags, the language or one of the two menu settings change.
// Commands are posted as notifications; the few items that act directly
// call the handlers the application sets. Main thread only.
class MenuBarBuilder : public QObject {
    Q_OBJECT
public:
    struct Services {
        StudioMacController& studio;
        L10nManager& l10n;
        platform::UserDefaults& defaults;
        platform::NotificationCenter& center;
    };

    // Builds the bar at once. `bar` must outlive the builder.
    MenuBarBuilder(QMenuBar& bar, Services services, QObject* parent = nullptr);
    ~MenuBarBuilder() override;

    // Whether the enhancement lab features are on (they add the guide item to Help).
    void setV21HighlightShadowEnabled(bool enabled);
    // The application menu's title.
    void setApplicationName(const QString& name);
    // Asked when Ctrl+R or Ctrl+G is chosen: true lets the director workspace
    // act directly instead of posting the command. Unset means false.
    void setStudioShortcutTargetsMainWindow(std::function<bool()> predicate);
    // Work done for an item instead of (or besides) a notification. Handlers
    // set here replace the built-in ones (simple layout toggle, edit and
    // window commands on the focused widget and active window).
    void setHandler(MenuHandler handler, std::function<void()> work);
    // Makes the panel shown inside the guides submenu; it is given the
    // transfer callback, which posts "framewellMonitorTransfer".
    void setGuidesControlsFactory(std::function<QWidget*(std::function<void(bool)> transfer)> factory);

    MenuContext currentContext() const;
    const MenuBarModel& model() const { return model_; }
    // The live action of the item titled by `key`; null when it has none now.
    QAction* action(const QString& key) const;

    // Rebuilds from the current context; nothing happens when the model and
    // the language are unchanged and `force` is false.
    void rebuild(bool force = false);

signals:
    void rebuilt();

private:
    void fill(QMenu& menu, const std::vector<MenuItem>& items);
    QString title(const MenuItem& item) const;
    void choose(const MenuItemAction& action);
    void runHandler(MenuHandler handler);
    void runBuiltInHandler(MenuHandler handler);

    QPointer<QMenuBar> bar_;
    Services services_;
    bool v21Enabled_ = false;
    QString applicationName_ = QStringLiteral("Ravik Studio");
    std::function<bool()> studioTargetsMainWindow_;
    QHash<int, std::function<void()>> handlers_;
    std::function<QWidget*(std::function<void(bool)>)> guidesFactory_;
    MenuBarModel model_;
    bool built_ = false;
    QHash<QString, QPointer<QAction>> actions_;
    std::vector<QPointer<QMenu>> menus_;
};

}  // namespace framewell
