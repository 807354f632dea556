#include "app/diagnostics/DiagnosticsInstallId.h"
#include "platform/FileOps.h"
#include "platform/InstanceLock.h"
#include "platform/UserDefaults.h"
#include "support/TempDir.h"

#include <QSet>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <thread>

using namespace framewell;
using framewell::platform::DefaultsValue;
using framewell::platform::UserDefaults;

namespace {

const QString kKey = QStringLiteral("ovdk.app_install_id");

bool isGeneratedId(const QString& id) {
    if (id.size() != 16) {
        return false;
    }
    const QString alphabet = QString::fromLatin1(installIDAlphabet);
    return std::all_of(id.cbegin(), id.cend(), [&](QChar c) { return alphabet.contains(c); });
}

TEST(DiagnosticsInstallIdTest, FirstCallCreatesAndStoresAnIdThatLaterCallsReturn) {
    UserDefaults defaults;
    const QString id = diagnosticsAppInstallID(defaults);
    EXPECT_TRUE(isGeneratedId(id)) << id.toStdString();
    EXPECT_EQ(defaults.stringValue(kKey), id);
    EXPECT_EQ(diagnosticsAppInstallID(defaults), id);
    EXPECT_EQ(diagnosticsAppInstallID(defaults), id);
}

TEST(DiagnosticsInstallIdTest, IdSurvivesARestart) {
    test::TempDir dir;
    const QString file = dir.file(QStringLiteral("defaults.json"));
    QString id;
    {
        UserDefaults defaults(file);
        id = diagnosticsAppInstallID(defaults);
        defaults.flush();
    }
    UserDefaults reopened(file);
    EXPECT_EQ(diagnosticsAppInstallID(reopened), id);
}

TEST(DiagnosticsInstallIdTest, StoredValueIsKeptOnlyWhenItIsTextOfSixteenCharacters) {
    QString combining;  // 16 characters, each a letter and a combining accent
    for (int i = 0; i < 16; ++i) {
        combining += QString::fromUtf8("e\xCC\x81");
    }
    const struct {
        const char* what;
        DefaultsValue stored;
        bool kept;
    } cases[] = {
        {"generated form", QStringLiteral("ABCDEFGHJKLMNPQR"), true},
        {"outside the alphabet", QStringLiteral("abcdefghijklm-0I"), true},
        {"non-ASCII", QString::fromUtf8("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F\xC3\xA9\xC3\xA8\xC3\xAA\xC3\xA1"
                                        "\xC3\xA0\xC3\xA2\xC3\xAD\xC3\xAC\xC3\xB1\xC3\xB3\xC3\xB2\xC3\xBA"),
         true},
        {"combining accents", combining, true},
        {"15 characters", QStringLiteral("ABCDEFGHJKLMNPQ"), false},
        {"17 characters", QStringLiteral("ABCDEFGHJKLMNPQRS"), false},
        {"empty", QString(), false},
        {"a number", qint64{1234567890123456}, false},
        {"bytes of 16", QByteArray("ABCDEFGHJKLMNPQR"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UserDefaults defaults;
        defaults.set(kKey, c.stored);
        const QString id = diagnosticsAppInstallID(defaults);
        if (c.kept) {
            EXPECT_EQ(DefaultsValue(id), c.stored);
            EXPECT_EQ(defaults.value(kKey), c.stored);
        } else {
            EXPECT_TRUE(isGeneratedId(id)) << id.toStdString();
            EXPECT_EQ(defaults.stringValue(kKey), id);
        }
    }
}

TEST(DiagnosticsInstallIdTest, ConcurrentFirstCallsAgreeOnOneId) {
    for (int round = 0; round < 20; ++round) {
        UserDefaults defaults;
        constexpr int threadCount = 8;
        std::latch start(threadCount);
        std::vector<QString> ids(threadCount);
        std::vector<std::thread> threads;
        for (int i = 0; i < threadCount; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                ids[static_cast<std::size_t>(i)] = diagnosticsAppInstallID(defaults);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        const QString stored = defaults.stringValue(kKey).value_or(QString());
        EXPECT_TRUE(isGeneratedId(stored));
        for (const QString& id : ids) {
            ASSERT_EQ(id, stored) << "round " << round;
        }
    }
}

// Storing the id announces the change; a listener asking for the id again on
// the same thread gets the new one.
TEST(DiagnosticsInstallIdTest, ListenerOfTheNewValueGetsTheSameId) {
    UserDefaults defaults;
    QString seenByListener;
    QObject::connect(&defaults, &UserDefaults::valueChanged, [&](const QString& key) {
        if (key == kKey) {
            seenByListener = diagnosticsAppInstallID(defaults);
        }
    });
    const QString id = diagnosticsAppInstallID(defaults);
    EXPECT_EQ(seenByListener, id);
}

// Each process has its own settings store; the id file is what they share.
TEST(DiagnosticsInstallIdTest, StoresOfSeveralProcessesShareTheIdFile) {
    test::TempDir dir;
    const QString idFile = dir.file(QStringLiteral("install-id"));
    UserDefaults first;
    UserDefaults second;
    const QString id = diagnosticsAppInstallID(first, idFile);
    EXPECT_TRUE(isGeneratedId(id)) << id.toStdString();
    EXPECT_EQ(diagnosticsAppInstallID(second, idFile), id);
    EXPECT_EQ(second.stringValue(kKey), id);
    EXPECT_EQ(platform::files::readAll(idFile).value_or(QByteArray()).trimmed(), id.toUtf8());
}

TEST(DiagnosticsInstallIdTest, IdOfTheSettingsStoreMovesIntoANewIdFile) {
    test::TempDir dir;
    const QString idFile = dir.file(QStringLiteral("install-id"));
    UserDefaults defaults;
    defaults.set(kKey, QStringLiteral("ABCDEFGHJKLMNPQR"));
    EXPECT_EQ(diagnosticsAppInstallID(defaults, idFile), QStringLiteral("ABCDEFGHJKLMNPQR"));
    UserDefaults other;
    EXPECT_EQ(diagnosticsAppInstallID(other, idFile), QStringLiteral("ABCDEFGHJKLMNPQR"));
}

// While another holder of the file lock (another process) creates the id,
// a first call waits for it and then takes that id instead of making its own.
TEST(DiagnosticsInstallIdTest, FirstCallWaitsForTheHolderOfTheFileLock) {
    test::TempDir dir;
    const QString idFile = dir.file(QStringLiteral("install-id"));
    auto held = platform::InstanceLock::tryAcquire(idFile + QStringLiteral(".lock"));
    ASSERT_TRUE(held && *held);

    UserDefaults defaults;
    std::future<QString> pending = std::async(std::launch::async, [&] { return diagnosticsAppInstallID(defaults, idFile); });
    // Still waiting on the lock: it must not have made an id of its own.
    EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);

    const QString othersId = QStringLiteral("OTHERPR0CESS2345");
    ASSERT_TRUE(platform::files::atomicReplace(idFile, othersId.toUtf8() + '\n'));
    held->reset();
    EXPECT_EQ(pending.get(), othersId);
    EXPECT_EQ(defaults.stringValue(kKey), othersId);
}

TEST(DiagnosticsInstallIdTest, NewIdsUseTheWholeAlphabetAndDoNotRepeat) {
    QSet<QString> ids;
    QSet<QChar> used;
    for (int i = 0; i < 1000; ++i) {
        const QString id = makeInstallID();
        ASSERT_TRUE(isGeneratedId(id)) << id.toStdString();
        ids.insert(id);
        for (QChar c : id) {
            used.insert(c);
        }
    }
    EXPECT_EQ(ids.size(), 1000);
    // 16,000 draws leave a character out with a chance of about 1e-220.
    EXPECT_EQ(used.size(), 32);
}

}  // namespace
