#include "app/L10nManager.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMenuBar>
#include <QThread>

// The tables are compiled into the static ravik_app library; a static
// library's resource initialiser is dropped by the linker unless someone
// references it, so register it explicitly. Q_INIT_RESOURCE must be used
// outside any namespace.
static void registerLocalisationResources() { Q_INIT_RESOURCE(l10n); }

namespace framewell {

namespace {

const QString baseLanguageCode = QStringLiteral("en");

}  // namespace

namespace RVLaunchLanguages {

const std::vector<Option>& options() {
    static const std::vector<Option> table{
        {QStringLiteral("zh-Hans"), QStringLiteral("简体中文"), QStringLiteral("🇨🇳")},
        {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("🇺🇸")},
        {QStringLiteral("ja"), QStringLiteral("日本語"), QStringLiteral("🇯🇵")},
        {QStringLiteral("zh-Hant"), QStringLiteral("繁體中文"), QStringLiteral("繁")},
    };
    return table;
}

}  // namespace RVLaunchLanguages

// One loaded table and the language it belongs to. Immutable once published,
// so lookups on any thread read it without a lock.
struct L10nManager::Table {
    QString code;
    L10nTable entries;
};

L10nManager::L10nManager(platform::UserDefaults& defaults, QString tableRoot, QObject* parent)
    : QObject(parent), defaults_(defaults), tableRoot_(std::move(tableRoot)) {
    static std::once_flag resourcesRegistered;
    std::call_once(resourcesRegistered, registerLocalisationResources);
    bundle_.store(std::make_shared<const Table>(Table{baseLanguageCode, {}}));
    L10nManager::loadLanguageBundle();
}

L10nManager::~L10nManager() {
    if (mainMenuBar_ && nativeMenuObserverInstalled_) {
        mainMenuBar_->removeEventFilter(this);
    }
}

L10nManager& L10nManager::shared() {
    // Deliberately never destroyed: lookups may happen during static teardown.
    static L10nManager* const instance = [] {
        auto* manager = new L10nManager(platform::UserDefaults::standard(), QStringLiteral(":/l10n"));
        // A first use off the main thread must still leave the manager owned
        // by the main thread, where its menu work and signals belong.
        if (auto* app = QCoreApplication::instance(); app && manager->thread() != app->thread()) {
            manager->moveToThread(app->thread());
        }
        return manager;
    }();
    return *instance;
}

QString L10nManager::preferredLanguage() const {
    return defaults_.stringValue(QString::fromLatin1(preferredLanguageKey)).value_or(QString());
}

void L10nManager::setPreferredLanguage(const QString& code) {
    defaults_.set(QString::fromLatin1(preferredLanguageKey), code);
    loadLanguageBundle();
    applyLanguage();
    emit changed();
}

std::optional<QString> L10nManager::accountLanguageOverride() const {
    std::lock_guard lock(accountLanguageLock_);
    return accountLanguageOverride_;
}

void L10nManager::setAccountLanguageOverride(const std::optional<QString>& code) {
    bool didChange = false;
    {
        std::lock_guard lock(accountLanguageLock_);
        didChange = accountLanguageOverride_ != code;
        accountLanguageOverride_ = code;
    }
    if (!didChange) {
        return;
    }
    // Qt views redraw on the signal itself, so it comes after the new table is in place.
    loadLanguageBundle();
    applyLanguage();
    emit changed();
}

QString L10nManager::currentLanguageCode() const { return bundle_.load()->code; }

QString L10nManager::text(const QString& key) const {
    const std::shared_ptr<const Table> table = bundle_.load();
    const auto found = table->entries.constFind(key);
    return found == table->entries.cend() ? key : *found;
}

QString L10nManager::localized(const QString& key, const QVariantList& values) const {
    return fill(text(key), values);
}

void L10nManager::loadLanguageBundle() {
    std::optional<QString> chosen;
    {
        std::lock_guard lock(accountLanguageLock_);
        chosen = accountLanguageOverride_;
    }
    if (!chosen) {
        chosen = preferredLanguage();
    }
    const QString code = normalizedLanguageCode(*chosen, systemPreferredLanguages());
    std::shared_ptr<const Table> table = loadTable(code);
    if (!table) {
        table = loadTable(baseLanguageCode);
    }
    if (!table) {
        table = std::make_shared<const Table>(Table{baseLanguageCode, {}});
    }
    bundle_.store(std::move(table));
}

std::shared_ptr<const L10nManager::Table> L10nManager::loadTable(const QString& code) const {
    QFile file(tableRoot_ + QLatin1Char('/') + code + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return nullptr;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return nullptr;
    }
    Table table{code, {}};
    const QJsonObject object = document.object();
    table.entries.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        // Only text entries are templates; anything else is not a usable text.
        if (it.value().isString()) {
            table.entries.insert(it.key(), it.value().toString());
        }
    }
    return std::make_shared<const Table>(std::move(table));
}

QString localized(const QString& key, const QVariantList& values) {
    return L10nManager::shared().localized(key, values);
}

}  // namespace framewell
