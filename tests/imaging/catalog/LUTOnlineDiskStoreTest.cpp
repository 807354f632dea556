// The catalog's disk cache on real files in a fresh folder per test.
#include "app/FileLogger.h"
#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTOnlineDiskStore.h"
#include "imaging/catalog/LUTOnlineDiskStoreFiles.h"
#include "platform/FileOps.h"
#include "support/TaskRunner.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace framewell;
namespace files = framewell::platform::files;

namespace {

LUTOnlineCatalogStored makeRecord(const QByteArray& envelope = "envelope-1") {
    LUTOnlineCatalogStored record;
    record.envelope = envelope;
    record.manifest = QByteArray("manifest \x00\xff bytes", 17);
    record.acceptedAt = platform::WallTime(std::chrono::milliseconds(1'767'225'600'500));
    record.canonicalByAssetID = {{QStringLiteral("look.b"), QByteArray("RVLUT1 b")},
                                 {QStringLiteral("look.a"), QByteArray("RVLUT1 a")}};
    record.previewsByAssetID = QMap<QString, QByteArray>{{QStringLiteral("look.a"), QByteArray("\xff\xd8 jpeg")}};
    return record;
}

LUTOnlineCatalogIdentity identityOf(const QString& storageSha256, qint64 revision = 7) {
    return {revision, QString(64, QLatin1Char('a')), storageSha256};
}

QString digestOfStorage(const LUTOnlineCatalogStored& record) { return sha256Hex(*record.storageEncoding()); }

bool isStorageUnavailable(const LUTOnlineDiskStoreError& error) {
    const auto* runtime = std::get_if<LUTOnlineRuntimeError>(&error);
    return runtime != nullptr && *runtime == LUTOnlineRuntimeError::storageUnavailable;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

unsigned modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class LUTOnlineDiskStoreTest : public ::testing::Test {
protected:
    QString folder() const { return dir_.file(QStringLiteral("Support/ravik/LUTOnline/preview")); }
    QString path(const char* name) const { return folder() + QLatin1Char('/') + QLatin1String(name); }

    test::TempDir dir_;
};

TEST_F(LUTOnlineDiskStoreTest, CompareAndSwapWritesOnlyOverTheRecordItNames) {
    const LUTOnlineDiskStore store(folder());
    const LUTOnlineCatalogStored first = makeRecord("envelope-1");
    const LUTOnlineCatalogStored second = makeRecord("envelope-2");
    const LUTOnlineCatalogStored third = makeRecord("envelope-3");

    auto load = [&] { return test::runTask(store.load())->record; };
    auto swap = [&](const LUTOnlineCatalogStored& record, std::optional<LUTOnlineCatalogIdentity> expected) {
        return test::runTask(store.compareAndSwap(record, std::move(expected)))->written;
    };

    const auto empty = load();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->has_value());
    EXPECT_EQ(swap(first, identityOf(digestOfStorage(first))), false) << "nothing stored, an identity expected";
    EXPECT_EQ(swap(first, std::nullopt), true);
    EXPECT_EQ(swap(second, std::nullopt), false) << "a record is stored, none expected";

    const auto loaded = load();
    ASSERT_TRUE(loaded && *loaded);
    const LUTOnlineCatalogStored stored = **loaded;
    EXPECT_EQ(stored.loadedStorageSha256, digestOfStorage(first));
    EXPECT_EQ(stored.loadedStorageSha256, sha256Hex(readFile(path("catalog.json"))));
    LUTOnlineCatalogStored withoutDigest = stored;
    withoutDigest.loadedStorageSha256.reset();
    EXPECT_EQ(withoutDigest, first);

    // Another revision and manifest under the same storage digest still swap:
    // only the digest is compared.
    EXPECT_EQ(swap(second, identityOf(*stored.loadedStorageSha256, 99)), true);
    // The identity of the record before: the file changed since.
    EXPECT_EQ(swap(third, identityOf(*stored.loadedStorageSha256)), false);
    const auto after = load();
    ASSERT_TRUE(after && *after);
    EXPECT_EQ((*after)->envelope, QByteArray("envelope-2"));

    EXPECT_EQ(modeOf(path("catalog.json")), 0600u);
    EXPECT_EQ(modeOf(path("catalog.lock")), 0600u);
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(dir_.file(QStringLiteral("Support/ravik"))), 0700u);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList({QStringLiteral("catalog.json"), QStringLiteral("catalog.lock")}));
}

struct RecordFileCase {
    const char* name;
    const char* json;                 // the record file's content
    bool loads;                       // else: fails with the decoding error
    bool hasPreviews = false;
};

TEST_F(LUTOnlineDiskStoreTest, RecordFilesAreReadByTheirKnownKeys) {
    const RecordFileCase cases[] = {
        {"all keys and one unknown",
         R"({"acceptedAt":1.5,"canonicalByAssetID":{"a":"AQID"},"envelope":"ZQ==","future":[1],"manifest":"bQ==",)"
         R"("previewsByAssetID":{"a":"/9g="}})",
         true, true},
        {"without previews", R"({"acceptedAt":1.5,"canonicalByAssetID":{},"envelope":"ZQ==","manifest":"bQ=="})", true},
        {"with null previews",
         R"({"acceptedAt":1.5,"canonicalByAssetID":{},"envelope":"ZQ==","manifest":"bQ==","previewsByAssetID":null})",
         true},
        {"without envelope", R"({"acceptedAt":1.5,"canonicalByAssetID":{},"manifest":"bQ=="})", false},
        {"not JSON", "catalog", false},
    };
    for (const RecordFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LUTOnlineDiskStoreFiles store(folder());
        ASSERT_TRUE(files::makePath(folder()));
        ASSERT_TRUE(files::atomicReplace(path("catalog.json"), QByteArray(c.json)));
        const auto loaded = store.load();
        if (!c.loads) {
            ASSERT_FALSE(loaded);
            EXPECT_TRUE(std::holds_alternative<DecodeError>(loaded.error()));
            continue;
        }
        ASSERT_TRUE(loaded && *loaded);
        EXPECT_EQ((*loaded)->envelope, QByteArray("e"));
        EXPECT_EQ((*loaded)->previewsByAssetID.has_value(), c.hasPreviews);
        EXPECT_EQ((*loaded)->loadedStorageSha256, sha256Hex(QByteArray(c.json)));
    }
}

TEST_F(LUTOnlineDiskStoreTest, AnUndecodableRecordReportsItsDigestAndIsReplacedOnlyByName) {
    const LUTOnlineDiskStore store(folder());
    const QByteArray garbage("{\"acceptedAt\":\"not a record");
    ASSERT_TRUE(files::makePath(folder()));
    ASSERT_TRUE(files::atomicReplace(path("catalog.json"), garbage));

    const auto loaded = test::runTask(store.load());
    ASSERT_TRUE(loaded);
    ASSERT_FALSE(loaded->record);
    EXPECT_TRUE(std::holds_alternative<DecodeError>(loaded->record.error()));
    EXPECT_EQ(loaded->undecodableStorageSha256, sha256Hex(garbage));

    auto swap = [&](std::optional<LUTOnlineCatalogIdentity> expected) {
        return test::runTask(store.compareAndSwap(makeRecord("replacement"), std::move(expected)))->written;
    };
    const auto unnamed = swap(std::nullopt);
    ASSERT_FALSE(unnamed);
    EXPECT_TRUE(std::holds_alternative<DecodeError>(unnamed.error()));
    EXPECT_EQ(swap(identityOf(sha256Hex("other bytes"))), false);
    EXPECT_EQ(readFile(path("catalog.json")), garbage);

    EXPECT_EQ(swap(identityOf(sha256Hex(garbage), 0)), true);
    const auto replaced = test::runTask(store.load());
    ASSERT_TRUE(replaced && replaced->record && *replaced->record);
    EXPECT_EQ((*replaced->record)->envelope, QByteArray("replacement"));
    EXPECT_FALSE(replaced->undecodableStorageSha256);
}

TEST_F(LUTOnlineDiskStoreTest, SymlinksFoldersAndOtherFilesInPlaceOfTheStoreFilesAreRefused) {
    const LUTOnlineDiskStoreFiles store(folder());
    ASSERT_EQ(store.compareAndSwap(makeRecord(), std::nullopt), true);
    const QString elsewhere = dir_.file(QStringLiteral("elsewhere.json"));
    ASSERT_TRUE(QFile::copy(path("catalog.json"), elsewhere));
    const QString lockElsewhere = dir_.file(QStringLiteral("elsewhere.lock"));
    ASSERT_TRUE(files::createExclusive(lockElsewhere, {}));

    struct Case {
        const char* name;
        const char* replaced;
        std::function<bool(const QString& at)> put;
    };
    const Case cases[] = {
        {"record symlinked to a valid record", "catalog.json",
         [&](const QString& at) { return QFile::link(elsewhere, at); }},
        {"record is a folder", "catalog.json", [](const QString& at) { return QDir().mkdir(at); }},
        {"record is a FIFO", "catalog.json",
         [](const QString& at) { return ::mkfifo(QFile::encodeName(at).constData(), 0600) == 0; }},
        {"lock symlinked", "catalog.lock", [&](const QString& at) { return QFile::link(lockElsewhere, at); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString at = path(c.replaced);
        const QByteArray before = readFile(path("catalog.json"));
        ASSERT_TRUE(QFile::remove(at));
        ASSERT_TRUE(c.put(at));

        const auto loaded = store.load();
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(isStorageUnavailable(loaded.error()));
        const auto swapped = store.compareAndSwap(makeRecord("other"), std::nullopt);
        ASSERT_FALSE(swapped);
        EXPECT_TRUE(isStorageUnavailable(swapped.error()));
        EXPECT_EQ(readFile(elsewhere), before) << "nothing written through the link";

        // Put the real file back for the next case.
        ASSERT_TRUE(QFile::remove(at) || QDir().rmdir(at));
        if (QLatin1String(c.replaced) == QLatin1String("catalog.json")) {
            ASSERT_TRUE(files::atomicReplace(at, before));
        }
        ASSERT_TRUE(store.load());
    }
}

TEST_F(LUTOnlineDiskStoreTest, RecordFileOfExactlyTheMaximumLoadsAndOneByteMoreIsRefused) {
    const LUTOnlineDiskStoreFiles store(folder());
    ASSERT_EQ(store.maximumRecordBytes(), 117'440'512);
    const QByteArray record = *makeRecord().storageEncoding();
    for (const qint64 size : {store.maximumRecordBytes(), store.maximumRecordBytes() + 1}) {
        SCOPED_TRACE(size);
        // JSON allows white space after the record, which pads it to size.
        QByteArray bytes = record;
        bytes.append(QByteArray(static_cast<qsizetype>(size) - record.size(), ' '));
        ASSERT_TRUE(files::makePath(folder()));
        ASSERT_TRUE(files::atomicReplace(path("catalog.json"), bytes));
        const auto loaded = store.load();
        if (size == store.maximumRecordBytes()) {
            ASSERT_TRUE(loaded && *loaded);
            EXPECT_EQ((*loaded)->envelope, QByteArray("envelope-1"));
        } else {
            ASSERT_FALSE(loaded);
            EXPECT_TRUE(isStorageUnavailable(loaded.error()));
        }
    }
}

TEST_F(LUTOnlineDiskStoreTest, RecordSerializedAboveTheMaximumIsNotWritten) {
    const LUTOnlineCatalogStored first = makeRecord("first");
    const LUTOnlineCatalogStored next = makeRecord("next!");
    const qint64 nextSize = next.storageEncoding()->size();
    ASSERT_EQ(LUTOnlineDiskStoreFiles(folder()).compareAndSwap(first, std::nullopt), true);
    const QByteArray before = readFile(path("catalog.json"));
    const auto expected = identityOf(sha256Hex(before));

    const auto refused = LUTOnlineDiskStoreFiles(folder(), nextSize - 1).compareAndSwap(next, expected);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(isStorageUnavailable(refused.error()));
    EXPECT_EQ(readFile(path("catalog.json")), before);

    EXPECT_EQ(LUTOnlineDiskStoreFiles(folder(), nextSize).compareAndSwap(next, expected), true);
    EXPECT_EQ(readFile(path("catalog.json")), *next.storageEncoding());
}

TEST_F(LUTOnlineDiskStoreTest, WriteFirstRemovesTemporaryFilesACrashLeftBehind) {
    const LUTOnlineDiskStoreFiles store(folder());
    ASSERT_EQ(store.compareAndSwap(makeRecord(), std::nullopt), true);
    const QString leftover = path("catalog-0B1F5E0C-3C0D-4F5A-9A51-2B7E6E8F9D10.tmp");
    const QString unrelated = path("catalog-notes.txt");
    ASSERT_TRUE(files::createExclusive(leftover, "half a rec"));
    ASSERT_TRUE(files::createExclusive(unrelated, "kept"));

    ASSERT_TRUE(store.load());
    EXPECT_TRUE(QFile::exists(leftover)) << "reading leaves them";
    // Even a write whose precondition fails clears them.
    EXPECT_EQ(store.compareAndSwap(makeRecord("other"), std::nullopt), false);
    EXPECT_FALSE(QFile::exists(leftover));
    EXPECT_TRUE(QFile::exists(unrelated));
}

TEST_F(LUTOnlineDiskStoreTest, FolderThatCannotBeFlushedAfterTheRenameStillCountsAsWritten) {
    // The folder reached through a symlink: everything inside works, but the
    // folder itself is never opened through a symlink, so its flush fails.
    ASSERT_TRUE(files::makePath(folder()));
    const QString linked = dir_.file(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(folder(), linked));
    const LUTOnlineDiskStoreFiles store(linked);

    EXPECT_EQ(store.compareAndSwap(makeRecord(), std::nullopt), true);

    EXPECT_EQ(readFile(path("catalog.json")), *makeRecord().storageEncoding());
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("catalog-*.tmp")}, QDir::Files), QStringList());
    FileLogger::shared().flush();
    EXPECT_TRUE(FileLogger::shared().recentLogText(50).contains(QStringLiteral("catalog folder flush failed")));
}

}  // namespace
