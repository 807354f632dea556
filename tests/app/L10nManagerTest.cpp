#include "app/L10nManager.h"

#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/UserDefaults.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace framewell {
namespace {

// ---- Placeholder filling -------------------------------------------------

struct FillCase {
    const char* name;
    QString templateText;
    QVariantList values;
    QString expected;
};

TEST(L10nManagerFill, FillsPlaceholdersAndLeavesEverythingElseAsWritten) {
    const QString a = QStringLiteral("A");
    const QString b = QStringLiteral("B");
    const std::vector<FillCase> cases{
        {"empty template", QString(), {a}, QString()},
        {"no placeholder", QStringLiteral("plain text"), {a}, QStringLiteral("plain text")},
        {"escaped percent", QStringLiteral("%%"), {}, QStringLiteral("%")},
        {"escaped percent inside text", QStringLiteral("50%% off %@"), {a}, QStringLiteral("50% off A")},
        {"trailing single percent", QStringLiteral("100%"), {a}, QStringLiteral("100%")},
        {"trailing percent after placeholder", QStringLiteral("%1$@%"), {a}, QStringLiteral("A%")},
        {"sequential text and integer", QStringLiteral("%@ has %d"), {a, 3}, QStringLiteral("A has 3")},
        {"negative integer", QStringLiteral("%d"), {-7}, QStringLiteral("-7")},
        {"adjacent placeholders", QStringLiteral("%@%@"), {a, b}, QStringLiteral("AB")},
        {"more placeholders than values", QStringLiteral("%@ %@"), {a}, QStringLiteral("A %@")},
        {"no values at all", QStringLiteral("%@ %d"), {}, QStringLiteral("%@ %d")},
        {"positional reorder", QStringLiteral("%2$@ %1$@"), {a, b}, QStringLiteral("B A")},
        {"positional leaves the counter alone", QStringLiteral("%1$@ %@"), {a, b}, QStringLiteral("A A")},
        {"counter after positional", QStringLiteral("%@ %1$@ %@"), {a, b}, QStringLiteral("A A B")},
        {"out-of-range positional does not count", QStringLiteral("%5$@ %@"), {a, b}, QStringLiteral("%5$@ A")},
        {"positional zero", QStringLiteral("%0$@"), {a, b}, QStringLiteral("%0$@")},
        {"positional past the end", QStringLiteral("%3$d"), {a, b}, QStringLiteral("%3$d")},
        {"leading zeros", QStringLiteral("%002$@"), {a, b}, QStringLiteral("B")},
        {"number without dollar", QStringLiteral("%1@"), {a}, QStringLiteral("%1@")},
        {"number then percent", QStringLiteral("%1%"), {a}, QStringLiteral("%1%")},
        {"number then placeholder", QStringLiteral("%1%@"), {a}, QStringLiteral("%1A")},
        {"unsupported %s", QStringLiteral("%s"), {a}, QStringLiteral("%s")},
        {"unsupported %f", QStringLiteral("%f"), {1.5}, QStringLiteral("%f")},
        {"unsupported positional letter", QStringLiteral("%1$x"), {a}, QStringLiteral("%1$x")},
        {"ends inside the number", QStringLiteral("left %12"), {a}, QStringLiteral("left %12")},
        {"ends after the dollar", QStringLiteral("%1$"), {a}, QStringLiteral("%1$")},
        {"%d takes a text", QStringLiteral("%d"), {QStringLiteral("text")}, QStringLiteral("text")},
        {"%@ takes an integer", QStringLiteral("%@"), {42}, QStringLiteral("42")},
        {"arabic-indic digit is sequential", QStringLiteral("%١$@ %@"), {a, b}, QStringLiteral("A B")},
        {"vulgar fraction is sequential", QStringLiteral("%½$@"), {a, b}, QStringLiteral("A")},
        {"overflowing index is sequential", QStringLiteral("%99999999999999999999$@"), {a, b},
         QStringLiteral("A")},
        {"emoji with modifier passes through", QStringLiteral("👍🏽 %@ 👨‍👩‍👧"), {a},
         QStringLiteral("👍🏽 A 👨‍👩‍👧")},
        {"combining mark passes through", QStringLiteral("cafe\u0301 %@"), {a}, QStringLiteral("cafe\u0301 A")},
        {"value with emoji inserted intact", QStringLiteral("[%@]"), {QStringLiteral("🏳️‍🌈")},
         QStringLiteral("[🏳️‍🌈]")},
        {"percent carrying a combining mark is a letter", QStringLiteral("%\u0301@"), {a},
         QStringLiteral("%\u0301@")},
        {"conversion letter carrying a combining mark", QStringLiteral("%@\u0301"), {a},
         QStringLiteral("%@\u0301")},
        {"dollar carrying a combining mark", QStringLiteral("%1$\u0301@"), {a}, QStringLiteral("%1$\u0301@")},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(L10nManager::fill(c.templateText, c.values).toStdString(), c.expected.toStdString());
    }
}

// ---- Language choice ------------------------------------------------------

struct NormalisationCase {
    QString preferred;
    QStringList system;
    QString expected;
};

TEST(L10nManagerLanguage, NormalisesPreferredAndSystemLanguages) {
    const std::vector<NormalisationCase> cases{
        {QStringLiteral("zh_TW"), {}, QStringLiteral("zh-Hant")},
        {QStringLiteral("zh-HK"), {}, QStringLiteral("zh-Hant")},
        {QStringLiteral("zh-Hant-TW"), {}, QStringLiteral("zh-Hant")},
        {QStringLiteral("zh-CN"), {}, QStringLiteral("zh-Hans")},
        {QStringLiteral("zh"), {}, QStringLiteral("zh-Hans")},
        {QStringLiteral("ja-JP"), {}, QStringLiteral("ja")},
        {QStringLiteral("ja_JP"), {}, QStringLiteral("ja")},
        {QStringLiteral("en-GB"), {}, QStringLiteral("en")},
        {QStringLiteral("EN"), {}, QStringLiteral("en")},
        {QStringLiteral("fr"), {}, QStringLiteral("en")},
        {QStringLiteral("jav"), {}, QStringLiteral("en")},
        {QStringLiteral("pt-BR"), {}, QStringLiteral("en")},
        {QString(), {QStringLiteral("fr"), QStringLiteral("ja")}, QStringLiteral("ja")},
        {QString(), {QStringLiteral("fr-FR"), QStringLiteral("zh-TW"), QStringLiteral("ja")}, QStringLiteral("zh-Hant")},
        {QStringLiteral("fr"), {QStringLiteral("ja")}, QStringLiteral("en")},
        {QString(), {}, QStringLiteral("en")},
        {QString(), {QStringLiteral("de"), QStringLiteral("fr")}, QStringLiteral("en")},
    };
    for (const NormalisationCase& c : cases) {
        SCOPED_TRACE((c.preferred + QStringLiteral(" | ") + c.system.join(QLatin1Char(','))).toStdString());
        EXPECT_EQ(L10nManager::normalizedLanguageCode(c.preferred, c.system).toStdString(), c.expected.toStdString());
    }
}

TEST(L10nManagerLanguage, OffersTheLaunchLanguagesInMenuOrder) {
    EXPECT_EQ(L10nManager::supportedLanguageCodes(),
              (QStringList{QStringLiteral("zh-Hans"), QStringLiteral("en"), QStringLiteral("ja"),
                           QStringLiteral("zh-Hant")}));
    const auto& options = RVLaunchLanguages::options();
    ASSERT_EQ(options.size(), 4u);
    EXPECT_EQ(options[0], (RVLaunchLanguages::Option{QStringLiteral("zh-Hans"), QStringLiteral("简体中文"),
                                                     QStringLiteral("🇨🇳")}));
    EXPECT_EQ(options[3], (RVLaunchLanguages::Option{QStringLiteral("zh-Hant"), QStringLiteral("繁體中文"),
                                                     QStringLiteral("繁")}));
}

// ---- Tables ----------------------------------------------------------------

// A table folder written by the test, and a manager reading it.
class L10nManagerTables : public ::testing::Test {
protected:
    void writeTable(const QString& code, const QJsonObject& entries) { writeRaw(code, QJsonDocument(entries).toJson()); }
    void writeRaw(const QString& code, const QByteArray& bytes) {
        QFile file(folder.file(code + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void writeStandardTables() {
        writeTable(QStringLiteral("en"), {{QStringLiteral("greeting"), QStringLiteral("Hello %@")},
                                          {QStringLiteral("only.en"), QStringLiteral("English only")}});
        writeTable(QStringLiteral("ja"), {{QStringLiteral("greeting"), QStringLiteral("こんにちは %@")},
                                          {QStringLiteral("only.en"), QStringLiteral("日本語")}});
        writeTable(QStringLiteral("zh-Hans"), {{QStringLiteral("greeting"), QStringLiteral("你好 %@")}});
        writeRaw(QStringLiteral("zh-Hant"), QByteArrayLiteral("[\"not\", \"an\", \"object\"]"));
    }
    std::unique_ptr<L10nManager> makeManager(const QString& preferred) {
        defaults.set(QString::fromLatin1(L10nManager::preferredLanguageKey), preferred);
        return std::make_unique<L10nManager>(defaults, folder.path());
    }

    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    platform::UserDefaults defaults;
    test::TempDir folder;
};

TEST_F(L10nManagerTables, UsesTheChosenTableOrTheBaseTable) {
    writeStandardTables();
    struct Case {
        QString preferred;
        QString code;
        QString greeting;
        QString onlyEnglish;
    };
    const std::vector<Case> cases{
        {QStringLiteral("ja"), QStringLiteral("ja"), QStringLiteral("こんにちは Mika"), QStringLiteral("日本語")},
        {QStringLiteral("ja-JP"), QStringLiteral("ja"), QStringLiteral("こんにちは Mika"), QStringLiteral("日本語")},
        {QStringLiteral("en"), QStringLiteral("en"), QStringLiteral("Hello Mika"), QStringLiteral("English only")},
        // zh-Hans has a table but not this key: the key shows, not the English text.
        {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hans"), QStringLiteral("你好 Mika"), QStringLiteral("only.en")},
        // zh-Hant's file is not an object, so the base table serves.
        {QStringLiteral("zh-Hant"), QStringLiteral("en"), QStringLiteral("Hello Mika"), QStringLiteral("English only")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preferred.toStdString());
        const auto manager = makeManager(c.preferred);
        EXPECT_EQ(manager->currentLanguageCode(), c.code);
        EXPECT_EQ(manager->localized(QStringLiteral("greeting"), {QStringLiteral("Mika")}), c.greeting);
        EXPECT_EQ(manager->localized(QStringLiteral("only.en")), c.onlyEnglish);
        EXPECT_EQ(manager->localized(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    }
}

TEST_F(L10nManagerTables, MissingTableFallsBackToBaseAndMissingBaseToKeys) {
    writeTable(QStringLiteral("en"), {{QStringLiteral("greeting"), QStringLiteral("Hello")}});
    const auto manager = makeManager(QStringLiteral("ja"));  // no ja.json
    EXPECT_EQ(manager->currentLanguageCode(), QStringLiteral("en"));
    EXPECT_EQ(manager->text(QStringLiteral("greeting")), QStringLiteral("Hello"));

    QFile::remove(folder.file(QStringLiteral("en.json")));
    writeRaw(QStringLiteral("ja"), QByteArrayLiteral("{ broken"));
    manager->loadLanguageBundle();
    EXPECT_EQ(manager->text(QStringLiteral("greeting")), QStringLiteral("greeting"));
}

TEST_F(L10nManagerTables, SwitchingThePreferredLanguageStoresReloadsAndNotifies) {
    writeStandardTables();
    const auto manager = makeManager(QString());
    QSignalSpy changed(manager.get(), &L10nManager::changed);

    manager->setPreferredLanguage(QStringLiteral("ja"));

    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager->preferredLanguage(), QStringLiteral("ja"));
    EXPECT_EQ(defaults.stringValue(QStringLiteral("preferredLanguage")), QStringLiteral("ja"));
    EXPECT_EQ(manager->currentLanguageCode(), QStringLiteral("ja"));
}

TEST_F(L10nManagerTables, WrongTypedStoredLanguageReadsAsEmpty) {
    const auto manager = makeManager(QString());
    EXPECT_EQ(manager->preferredLanguage(), QString());
    defaults.set(QStringLiteral("preferredLanguage"), qint64{5});
    EXPECT_EQ(manager->preferredLanguage(), QString());
}

// Counts reloads so a test can see when an override change did none.
class CountingL10nManager : public L10nManager {
public:
    using L10nManager::L10nManager;
    void loadLanguageBundle() override {
        ++loads;
        L10nManager::loadLanguageBundle();
    }
    int loads = 0;
};

TEST_F(L10nManagerTables, AccountOverrideWinsAndOnlyRealChangesReload) {
    writeStandardTables();
    defaults.set(QStringLiteral("preferredLanguage"), QStringLiteral("ja"));
    CountingL10nManager manager(defaults, folder.path());
    QSignalSpy changed(&manager, &L10nManager::changed);

    manager.setAccountLanguageOverride(std::nullopt);  // absent → absent
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(manager.loads, 0);

    manager.setAccountLanguageOverride(QStringLiteral("zh-Hans"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager.loads, 1);
    EXPECT_EQ(manager.currentLanguageCode(), QStringLiteral("zh-Hans"));
    EXPECT_EQ(manager.accountLanguageOverride(), QStringLiteral("zh-Hans"));

    manager.setAccountLanguageOverride(QStringLiteral("zh-Hans"));  // same text
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager.loads, 1);

    // The override stays in force across a change of the preferred language.
    manager.setPreferredLanguage(QStringLiteral("en"));
    EXPECT_EQ(manager.currentLanguageCode(), QStringLiteral("zh-Hans"));

    manager.setAccountLanguageOverride(std::nullopt);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(manager.currentLanguageCode(), QStringLiteral("en"));
    EXPECT_EQ(manager.accountLanguageOverride(), std::nullopt);
}

TEST_F(L10nManagerTables, LookupsDuringLanguageSwitchesSeeWholeTables) {
    writeStandardTables();
    const auto manager = makeManager(QStringLiteral("en"));
    constexpr int lookupThreads = 4;
    constexpr int lookupsPerThread = 2000;
    constexpr int switches = 200;

    std::latch start(lookupThreads + 2);
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < lookupThreads; ++t) {
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < lookupsPerThread; ++i) {
                const QString greeting = manager->localized(QStringLiteral("greeting"), {i});
                const QString number = QString::number(i);
                if (greeting != QStringLiteral("Hello ") + number &&
                    greeting != QStringLiteral("こんにちは ") + number) {
                    ++torn;
                }
            }
        });
    }
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < switches; ++i) {
            manager->loadLanguageBundle();
        }
    });
    start.arrive_and_wait();
    for (int i = 0; i < switches; ++i) {
        manager->setPreferredLanguage(i % 2 == 0 ? QStringLiteral("ja") : QStringLiteral("en"));
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(torn.load(), 0);
    scheduler.runPending();
}

// ---- The shipped tables ---------------------------------------------------

TEST(L10nManagerShippedTables, BaseTableNamesTheAppAndEveryMenuTitle) {
    platform::VirtualClock clock;
    platform::ManualScheduler scheduler(clock);
    test::ScopedMainScheduler mainScheduler(scheduler);
    platform::UserDefaults defaults;
    defaults.set(QStringLiteral("preferredLanguage"), QStringLiteral("ja"));  // no ja table ships yet
    L10nManager manager(defaults);

    EXPECT_EQ(manager.currentLanguageCode(), QStringLiteral("en"));
    EXPECT_EQ(manager.text(QStringLiteral("app.name")), QStringLiteral("Ravik Framewell"));
    std::vector<L10nManager::MenuItemInfo> tenMenus(10, L10nManager::MenuItemInfo{true, {}});
    for (const std::optional<QString>& key : L10nManager::relabelKeys(tenMenus)) {
        if (key) {
            EXPECT_NE(manager.text(*key), *key) << key->toStdString();
        }
    }
}

}  // namespace
}  // namespace framewell
