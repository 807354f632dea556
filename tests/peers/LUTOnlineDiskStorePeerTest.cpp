// The catalog's disk cache against other processes: flock(1) holding the
// lock, a forked writer the kernel stops mid-write, and python3 reading the
// record file. Every wait is bounded; nothing asserts on how long anything took.
#include "imaging/catalog/LUTCatalogDigest.h"
#include "imaging/catalog/LUTOnlineDiskStore.h"
#include "imaging/catalog/LUTOnlineDiskStoreFiles.h"
#include "platform/FileOps.h"
#include "support/TaskRunner.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace framewell;
namespace files = framewell::platform::files;

namespace {

LUTOnlineCatalogStored makeRecord(const QByteArray& envelope, qsizetype canonicalBytes = 8) {
    LUTOnlineCatalogStored record;
    record.envelope = envelope;
    record.manifest = QByteArray("{\"manifest\":\xff}", 14);
    // 2026-01-01T00:00:00.5Z: 788,918,400.5 s after 2001-01-01T00:00:00Z.
    record.acceptedAt = platform::WallTime(std::chrono::milliseconds(1'767'225'600'500));
    record.canonicalByAssetID = {{QStringLiteral("look.b"), QByteArray(canonicalBytes, 'b')},
                                 {QStringLiteral("look.a"), QByteArray("RVLUT1\x01", 7)}};
    record.previewsByAssetID = QMap<QString, QByteArray>{{QStringLiteral("look.a"), QByteArray("\xff\xd8\xff", 3)}};
    return record;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True once /proc/locks lists a process waiting for a lock on the file
// with inode `inode`.
bool someoneWaitsForLock(ino_t inode) {
    const QByteArray suffix = ':' + QByteArray::number(static_cast<qulonglong>(inode)) + ' ';
    for (const QByteArray& line : readFile(QStringLiteral("/proc/locks")).split('\n')) {
        if (line.contains(" -> ") && line.contains(suffix)) {
            return true;
        }
    }
    return false;
}

class LUTOnlineDiskStorePeerTest : public ::testing::Test {
protected:
    QString folder() const { return dir_.file(QStringLiteral("LUTOnline/preview")); }
    QString path(const char* name) const { return folder() + QLatin1Char('/') + QLatin1String(name); }
    QStringList temporaries() const {
        return QDir(folder()).entryList({QStringLiteral("catalog-*.tmp")}, QDir::Files | QDir::Hidden);
    }

    test::TempDir dir_;
};

QCoro::Task<> loadInto(const LUTOnlineDiskStore& store, std::shared_ptr<std::optional<LUTOnlineDiskStore::LoadResult>> out) {
    out->emplace(co_await store.load());
}

TEST_F(LUTOnlineDiskStorePeerTest, LoadWaitsWhileAnotherProcessHoldsTheLock) {
    const auto flock = test::findTool(QStringLiteral("flock"));
    RAVIK_REQUIRE_PEER_TOOLS(flock, "flock");
    const LUTOnlineDiskStore store(folder());
    ASSERT_EQ(test::runTask(store.compareAndSwap(makeRecord("held"), std::nullopt))->written, true);
    struct stat lockInfo {};
    ASSERT_EQ(::stat(QFile::encodeName(path("catalog.lock")).constData(), &lockInfo), 0);

    // flock(1) holds the lock for as long as its cat reads standard input.
    QProcess holder;
    holder.start(*flock, {path("catalog.lock"), QStringLiteral("-c"), QStringLiteral("echo locked; exec cat")});
    ASSERT_TRUE(holder.waitForStarted(10'000));
    QByteArray said;
    ASSERT_TRUE(test::runEventLoopUntil([&] {
        said += holder.readAllStandardOutput();
        return said.contains("locked");
    }));

    auto result = std::make_shared<std::optional<LUTOnlineDiskStore::LoadResult>>();
    auto loading = loadInto(store, result);
    ASSERT_TRUE(test::runEventLoopUntil([&] { return someoneWaitsForLock(lockInfo.st_ino); }))
        << "the store never queued for the lock";
    EXPECT_FALSE(result->has_value()) << "load ran while the lock was held";

    holder.closeWriteChannel();
    ASSERT_TRUE(test::runEventLoopUntil([&] { return result->has_value(); }));
    ASSERT_TRUE((*result)->record && *(*result)->record);
    EXPECT_EQ((*(*result)->record)->envelope, QByteArray("held"));
    holder.waitForFinished(10'000);
}

// What a forked writer did: killed by a signal, or exited with a code.
struct ChildEnd {
    int signal = 0;
    int exitCode = -1;
};

// Runs `write` in a forked child whose files may not grow beyond 1 MiB;
// with `ignoreFileSizeSignal` a larger write fails (EFBIG), else the kernel
// kills the child (SIGXFSZ) mid-write.
ChildEnd writeInChild(bool ignoreFileSizeSignal, const std::function<int()>& write) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(write());
    }
    ChildEnd end;
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return end;
    }
    int status = 0;
    const bool ended = test::runEventLoopUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                               std::chrono::milliseconds(60'000));
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ADD_FAILURE() << "the writer did not end";
        return end;
    }
    if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    } else if (WIFEXITED(status)) {
        end.exitCode = WEXITSTATUS(status);
    }
    return end;
}

TEST_F(LUTOnlineDiskStorePeerTest, WriterStoppedMidWriteLeavesTheOldRecord) {
    const LUTOnlineDiskStoreFiles store(folder());
    const LUTOnlineCatalogStored old = makeRecord("old");
    ASSERT_EQ(store.compareAndSwap(old, std::nullopt), true);
    const QByteArray oldBytes = readFile(path("catalog.json"));
    const LUTOnlineCatalogIdentity oldIdentity{1, QString(64, QLatin1Char('0')), sha256Hex(oldBytes)};
    // About 4 MiB once in Base64: well past the child's 1 MiB.
    const LUTOnlineCatalogStored big = makeRecord("new", 3 << 20);

    struct Case {
        const char* name;
        bool ignoreFileSizeSignal;
    };
    for (const Case c : {Case{"killed by the kernel mid-write", false}, Case{"write fails", true}}) {
        SCOPED_TRACE(c.name);
        const ChildEnd end = writeInChild(c.ignoreFileSizeSignal, [&] {
            const auto written = store.compareAndSwap(big, oldIdentity);
            if (!written) {
                const auto* runtime = std::get_if<LUTOnlineRuntimeError>(&written.error());
                return runtime != nullptr && *runtime == LUTOnlineRuntimeError::storageUnavailable ? 10 : 11;
            }
            return *written ? 12 : 13;
        });
        if (c.ignoreFileSizeSignal) {
            EXPECT_EQ(end.exitCode, 10) << "storageUnavailable expected";
            EXPECT_EQ(temporaries(), QStringList()) << "a failed write removes its temporary file";
        } else {
            EXPECT_EQ(end.signal, SIGXFSZ);
            EXPECT_EQ(temporaries().size(), 1) << "the killed writer's temporary file stays behind";
        }
        EXPECT_EQ(readFile(path("catalog.json")), oldBytes);
        const auto loaded = store.load();
        ASSERT_TRUE(loaded && *loaded);
        EXPECT_EQ((*loaded)->envelope, QByteArray("old"));
    }

    // The next write clears what the killed one left, then succeeds.
    ASSERT_EQ(store.compareAndSwap(makeRecord("next"), oldIdentity), true);
    EXPECT_EQ(temporaries(), QStringList());
    EXPECT_EQ((*store.load())->envelope, QByteArray("next"));
}

TEST_F(LUTOnlineDiskStorePeerTest, PythonReadsACompactSortedRecordWithStandardBase64) {
    const auto python = test::findTool(QStringLiteral("python3"));
    RAVIK_REQUIRE_PEER_TOOLS(python, "python3");
    const LUTOnlineCatalogStored record = makeRecord("envelope \x01\xfe");
    ASSERT_EQ(LUTOnlineDiskStoreFiles(folder()).compareAndSwap(record, std::nullopt), true);

    const test::ToolRun run = test::runTool(
        *python, {QStringLiteral(RAVIK_PEER_SCRIPT_DIR "/catalog_record_check.py"), path("catalog.json")});
    ASSERT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
    const QJsonObject seen = QJsonDocument::fromJson(run.out).object();

    EXPECT_TRUE(seen[QStringLiteral("compact")].toBool());
    EXPECT_TRUE(seen[QStringLiteral("sortedEverywhere")].toBool());
    EXPECT_EQ(seen[QStringLiteral("topKeys")].toArray(),
              QJsonArray({QStringLiteral("acceptedAt"), QStringLiteral("canonicalByAssetID"), QStringLiteral("envelope"),
                          QStringLiteral("manifest"), QStringLiteral("previewsByAssetID")}));
    EXPECT_EQ(seen[QStringLiteral("acceptedAt")].toDouble(), 788'918'400.5);
    EXPECT_EQ(seen[QStringLiteral("envelope")].toString(), QString::fromLatin1(record.envelope.toHex()));
    EXPECT_EQ(seen[QStringLiteral("manifest")].toString(), QString::fromLatin1(record.manifest.toHex()));
    QJsonObject canonical;
    for (auto it = record.canonicalByAssetID.begin(); it != record.canonicalByAssetID.end(); ++it) {
        canonical[it.key()] = QString::fromLatin1(it.value().toHex());
    }
    EXPECT_EQ(seen[QStringLiteral("canonicalByAssetID")].toObject(), canonical);
    EXPECT_EQ(seen[QStringLiteral("previewsByAssetID")].toObject(),
              QJsonObject({{QStringLiteral("look.a"), QStringLiteral("ffd8ff")}}));
}

}  // namespace
