#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QMenuBar;

namespace framewell::platform {
class UserDefaults;
}

namespace framewell {

// The languages the application offers at launch, in menu order.
namespace RVLaunchLanguages {
struct Option {
    QString code;
    QString nativeName;
    QString flag;
    friend bool operator==(const Option&, const Option&) = default;
};
const std::vector<Option>& options();
}  // namespace RVLaunchLanguages

// One language's key → template table.
using L10nTable = QHash<QString, QString>;

// Chooses the application's language, loads its table and resolves text keys.
// One shared instance serves every view and every non-view caller through
// localized(). Tables are JSON objects in resources/l10n/<code>.json,
// compiled into the binary; "en" doubles as the base table used when a
// language has none.
class L10nManager : public QObject {
    Q_OBJECT
public:
    static constexpr const char* preferredLanguageKey = "preferredLanguage";

    // Reads and writes "preferredLanguage" in `defaults`. `tableRoot` is the
    // folder holding "<code>.json" files (":/l10n" in the application).
    explicit L10nManager(platform::UserDefaults& defaults, QString tableRoot = QStringLiteral(":/l10n"),
                         QObject* parent = nullptr);
    ~L10nManager() override;

    static L10nManager& shared();

    static const QStringList& supportedLanguageCodes();
    static QString normalizedLanguageCode(const QString& preferred, const QStringList& systemPreferredLanguages);
    // The user's ordered preferred languages from the environment.
    static QStringList systemPreferredLanguages();

    // Fills %@, %d, %n$@ and %n$d placeholders; anything malformed or out of
    // range stays as written. Never fails.
    static QString fill(const QString& templateText, const QVariantList& values);

    QString preferredLanguage() const;
    void setPreferredLanguage(const QString& code);  // store, reload, apply, notify
    std::optional<QString> accountLanguageOverride() const;
    virtual void setAccountLanguageOverride(const std::optional<QString>& code);

    // The language whose table is in use.
    QString currentLanguageCode() const;

    // Template for `key` in the current table; the key itself when missing.
    QString text(const QString& key) const;
    QString localized(const QString& key, const QVariantList& values = {}) const;

    virtual void loadLanguageBundle();
    virtual void applyLanguage();

    // The menu bar whose top-level titles follow the language.
    void setMainMenuBar(QMenuBar* menuBar);

    // Which key each top-level menu gets: one entry per item, empty when the
    // item keeps its title. Exposed for tests of the classification.
    struct MenuItemInfo {
        bool hasSubmenu = false;
        QStringList actionNames;  // the standard action names of the submenu's items
    };
    static std::vector<std::optional<QString>> relabelKeys(const std::vector<MenuItemInfo>& items);

signals:
    // The language or table changed; views re-read their texts.
    void changed();

private:
    struct Table;
    void relabelNativeMenu();
    bool eventFilter(QObject* watched, QEvent* event) override;
    std::shared_ptr<const Table> loadTable(const QString& code) const;

    platform::UserDefaults& defaults_;
    QString tableRoot_;
    std::atomic<std::shared_ptr<const Table>> bundle_;
    mutable std::mutex accountLanguageLock_;
    std::optional<QString> accountLanguageOverride_;
    QPointer<QMenuBar> mainMenuBar_;
    bool nativeMenuObserverInstalled_ = false;
    bool nativeMenuRefreshScheduled_ = false;
};

// The one lookup used by every caller: L10nManager::shared().localized(...).
QString localized(const QString& key, const QVariantList& values = {});

}  // namespace framewell
