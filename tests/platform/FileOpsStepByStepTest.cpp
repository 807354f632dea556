// The step-by-step file operations that callers combine under a lock of
// their own, on real files in a fresh folder per test.
#include "platform/FileOps.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>

using namespace framewell::platform;
using framewell::test::contentOf;
using framewell::test::modeOf;
using framewell::test::TempDir;
using framewell::test::writeFile;

namespace {

int errnoOf(const FileError& error) { return error.systemError; }

TEST(FileOpsStepByStep, LockFileIsOpenedOrCreatedPrivatelyNeverThroughASymlink) {
    TempDir dir;
    const QString lock = dir.file(QStringLiteral("a.lock"));
    auto created = files::openOrCreateNoFollow(lock);
    ASSERT_TRUE(created);
    EXPECT_EQ(modeOf(lock), 0600u);
    ASSERT_TRUE(files::lockExclusive(*created, lock));
    // Another open of the same file cannot take the lock while it is held.
    auto second = files::openOrCreateNoFollow(lock);
    ASSERT_TRUE(second);
    EXPECT_EQ(::flock(second->get(), LOCK_EX | LOCK_NB), -1);
    created->reset();
    EXPECT_EQ(::flock(second->get(), LOCK_EX | LOCK_NB), 0);

    ASSERT_TRUE(QFile::link(lock, dir.file(QStringLiteral("link.lock"))));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("nowhere")), dir.file(QStringLiteral("dangling.lock"))));
    for (const char* name : {"link.lock", "dangling.lock"}) {
        SCOPED_TRACE(name);
        const auto refused = files::openOrCreateNoFollow(dir.file(QString::fromLatin1(name)));
        ASSERT_FALSE(refused);
        EXPECT_EQ(errnoOf(refused.error()), ELOOP);
    }
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("nowhere"))));
}

TEST(FileOpsStepByStep, NewFileIsWrittenFlushedAndNeverPutOverAnything) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("new.tmp"));
    {
        auto file = files::createNewForWriting(path, 0640);
        ASSERT_TRUE(file);
        EXPECT_EQ(modeOf(path), 0640u);
        const QByteArray bytes(300'000, 'z');
        ASSERT_TRUE(files::writeAll(*file, bytes, path));
        ASSERT_TRUE(files::sync(*file, path));
        EXPECT_EQ(file->close(), 0);
        EXPECT_EQ(contentOf(path), bytes);
    }
    writeFile(dir.file(QStringLiteral("target")), "kept");
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("target")), dir.file(QStringLiteral("link"))));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("nowhere")), dir.file(QStringLiteral("dangling"))));
    for (const char* name : {"new.tmp", "link", "dangling"}) {
        SCOPED_TRACE(name);
        const auto refused = files::createNewForWriting(dir.file(QString::fromLatin1(name)));
        ASSERT_FALSE(refused);
        EXPECT_EQ(errnoOf(refused.error()), EEXIST);
    }
    EXPECT_EQ(contentOf(dir.file(QStringLiteral("target"))), QByteArray("kept"));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("nowhere"))));
}

TEST(FileOpsStepByStep, StatusAndBoundedReadsNeverFollowTheLastSymlink) {
    TempDir dir;
    writeFile(dir.file(QStringLiteral("file")), "12345");
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("file")), dir.file(QStringLiteral("link"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.file(QStringLiteral("fifo"))).constData(), 0600), 0);
    ASSERT_TRUE(files::makePath(dir.file(QStringLiteral("folder"))));

    struct Case {
        const char* name;
        std::optional<files::PathStatus::Type> type;  // none: not found
        int readError;                                 // 0: reads "12345"
    };
    const Case cases[] = {
        {"file", files::PathStatus::Type::regular, 0},
        {"link", files::PathStatus::Type::symlink, ELOOP},
        {"fifo", files::PathStatus::Type::other, EINVAL},
        {"folder", files::PathStatus::Type::folder, EINVAL},
        {"missing", std::nullopt, ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QString::fromLatin1(c.name));
        const auto status = files::statusNoFollow(path);
        if (c.type) {
            ASSERT_TRUE(status);
            EXPECT_EQ(status->type, *c.type);
        } else {
            ASSERT_FALSE(status);
            EXPECT_EQ(status.error().code, FileError::Code::notFound);
        }
        const auto read = files::readRegularFileNoFollowUpTo(path, 5);
        if (c.readError == 0) {
            ASSERT_TRUE(read);
            EXPECT_EQ(*read, QByteArray("12345"));
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(errnoOf(read.error()), c.readError);
        }
    }
    EXPECT_EQ(files::statusNoFollow(dir.file(QStringLiteral("file")))->size, 5);
    const auto tooLong = files::readRegularFileNoFollowUpTo(dir.file(QStringLiteral("file")), 4);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(errnoOf(tooLong.error()), EFBIG);
}

TEST(FileOpsStepByStep, EntriesAreListedByWildcard) {
    TempDir dir;
    for (const char* name : {"catalog-A.tmp", "catalog-.tmp", ".catalog-B.tmp", "catalog.json", "catalog-C.tmpx"}) {
        writeFile(dir.file(QString::fromLatin1(name)), "x");
    }
    auto names = files::entriesMatching(dir.path(), QStringLiteral("catalog-*.tmp"));
    ASSERT_TRUE(names);
    names->sort();
    EXPECT_EQ(*names, QStringList({QStringLiteral("catalog-.tmp"), QStringLiteral("catalog-A.tmp")}));
    EXPECT_FALSE(files::entriesMatching(dir.file(QStringLiteral("missing")), QStringLiteral("*")));
}

}  // namespace
