#include "platform/RunFolder.h"

#include "platform/InstanceLock.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace framewell::platform {
namespace {

const QFile::Permissions groupAndOthers(0x0077);

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QStringList claimedNames(const QString& parent) {
    QStringList names;
    for (const auto& run : RunFolder::claimAbandoned(parent)) {
        names.append(QFileInfo(run->path()).fileName());
    }
    return names;
}

TEST(RunFolderTest, ARunFolderIsPrivateAndOnlyClaimableOnceItsOwnerIsGone) {
    test::TempDir temp;
    const QString parent = temp.file(QStringLiteral("Staging"));
    auto made = RunFolder::create(parent);
    ASSERT_TRUE(made.has_value()) << made.error().describe().toStdString();
    const QString path = (*made)->path();
    EXPECT_EQ(QFileInfo(path).path(), parent);
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("run-")));
    for (const QString& folder : {parent, path}) {
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_EQ(QFileInfo(folder).permissions() & groupAndOthers, QFile::Permissions());
    }
    // Only the named folder exists: nothing half-made beside it.
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QFileInfo(path).fileName()});

    // flock belongs to the open file, so a second open in this same process
    // is refused as another process would be: the owner is alive.
    auto other = InstanceLock::tryAcquire(path + QStringLiteral("/owner.lock"));
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->get(), nullptr);
    EXPECT_TRUE(claimedNames(parent).isEmpty());

    made->reset();  // what the kernel does when the owner dies
    EXPECT_TRUE(QFileInfo(path).isDir()) << "the folder outlives its owner";
    auto claims = RunFolder::claimAbandoned(parent);
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims.front()->path(), path);
    // While claimed, no one else can claim it.
    EXPECT_TRUE(claimedNames(parent).isEmpty());
}

// The lock is the kernel's: another process holding the folder keeps it
// from being claimed, and killing that process outright frees it.
TEST(RunFolderTest, AKilledOwnersFolderBecomesClaimable) {
    test::TempDir temp;
    const QString parent = temp.file(QStringLiteral("Staging"));
    auto made = RunFolder::create(parent);
    ASSERT_TRUE(made.has_value());
    const QString path = (*made)->path();
    // The child shares the locked open file and does nothing else.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;) {
            ::pause();
        }
    }
    made->reset();  // this process lets go; the child still holds the lock
    EXPECT_TRUE(claimedNames(parent).isEmpty());

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(claimedNames(parent), QStringList{QFileInfo(path).fileName()});
}

TEST(RunFolderTest, EachRunGetsItsOwnFolderAndLazyOneIsMadeOnce) {
    test::TempDir temp;
    const QString parent = temp.file(QStringLiteral("Staging"));
    LazyRunFolder lazy;
    EXPECT_TRUE(lazy.pathIfMade().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(parent)) << "nothing before first use";
    const auto first = lazy.path(parent);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(lazy.path(parent).value_or(QString()), *first);
    EXPECT_EQ(lazy.pathIfMade(), *first);

    LazyRunFolder another;
    const auto second = another.path(parent);
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(*second, *first);
    EXPECT_TRUE(claimedNames(parent).isEmpty()) << "both owners are alive";
}

TEST(RunFolderTest, RefusesAParentThatIsASymlinkOrNotAFolder) {
    test::TempDir temp;
    const QString elsewhere = temp.file(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const QString link = temp.file(QStringLiteral("Linked"));
    ASSERT_TRUE(QFile::link(elsewhere, link));
    const QString plainFile = temp.file(QStringLiteral("File"));
    writeFile(plainFile, "x");

    for (const QString& parent : {link, plainFile}) {
        SCOPED_TRACE(parent.toStdString());
        auto made = RunFolder::create(parent);
        ASSERT_FALSE(made.has_value());
    }
    EXPECT_EQ(RunFolder::create(link).error().code, FileError::Code::unsafeFolder);
    EXPECT_TRUE(QDir(elsewhere).isEmpty()) << "nothing was made through the link";
}

TEST(RunFolderTest, ClaimsOnlyRunFoldersAndClearingLeavesLiveRunsAlone) {
    test::TempDir temp;
    const QString parent = temp.file(QStringLiteral("Replay"));
    auto live = RunFolder::create(parent);
    ASSERT_TRUE(live.has_value());
    writeFile((*live)->path() + QStringLiteral("/segment-live.mov"), "live");
    QString ended;
    {
        auto run = RunFolder::create(parent);
        ASSERT_TRUE(run.has_value());
        ended = (*run)->path();
        writeFile(ended + QStringLiteral("/segment-old.mov"), "old");
        writeFile(ended + QStringLiteral("/.hidden"), "old");
    }
    // Not run folders: a folder of another name, a link named like a run, a
    // run folder still being made (no lock file yet) and a plain file.
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/other")));
    ASSERT_TRUE(QDir().mkpath(temp.file(QStringLiteral("target"))));
    ASSERT_TRUE(QFile::link(temp.file(QStringLiteral("target")), parent + QStringLiteral("/run-LINK")));
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/.run-MAKING.new")));
    writeFile(parent + QStringLiteral("/run-FILE"), "x");
    // A run folder left half-made, with its lock file: an ended owner's.
    ASSERT_TRUE(QDir().mkpath(parent + QStringLiteral("/.run-LEFT.new")));
    writeFile(parent + QStringLiteral("/.run-LEFT.new/owner.lock"), "");

    QStringList removed = RunFolder::clearAbandoned(parent);
    removed.sort();
    EXPECT_EQ(removed, (QStringList{QStringLiteral(".hidden"), QStringLiteral("segment-old.mov")}));
    EXPECT_FALSE(QFileInfo::exists(ended));
    EXPECT_FALSE(QFileInfo::exists(parent + QStringLiteral("/.run-LEFT.new")));
    EXPECT_TRUE(QFileInfo::exists((*live)->path() + QStringLiteral("/segment-live.mov")));
    QStringList left = QDir(parent).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral(".run-MAKING.new"), QStringLiteral("other"),
                                 QFileInfo((*live)->path()).fileName(), QStringLiteral("run-FILE"),
                                 QStringLiteral("run-LINK")}));
    EXPECT_TRUE(QDir(temp.file(QStringLiteral("target"))).isEmpty()) << "nothing was made through the link";
    EXPECT_TRUE(RunFolder::clearAbandoned(temp.file(QStringLiteral("missing"))).isEmpty());
}

TEST(RunFolderTest, RemoveIfEmptyKeepsAFolderThatStillHoldsFiles) {
    test::TempDir temp;
    auto run = RunFolder::create(temp.file(QStringLiteral("Staging")));
    ASSERT_TRUE(run.has_value());
    const QString path = (*run)->path();
    writeFile(path + QStringLiteral("/raw-1.mov"), "data");
    EXPECT_FALSE((*run)->removeIfEmpty());
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/raw-1.mov")));
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral("/owner.lock")));
    ASSERT_TRUE(QFile::remove(path + QStringLiteral("/raw-1.mov")));
    EXPECT_TRUE((*run)->removeIfEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
}

}  // namespace
}  // namespace framewell::platform
