#include "platform/FileOps.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace framewell::platform;
using framewell::test::TempDir;
using framewell::test::contentOf;
using framewell::test::modeOf;
using framewell::test::writeFile;

namespace {

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace

TEST(FileOpsAtomicReplace, CreatesWithRequestedModeAndLeavesNoTemporaryFile) {
    for (const unsigned mode : {0600u, 0640u, 0604u}) {
        TempDir dir;
        const QString target = dir.file(QStringLiteral("settings.json"));
        ASSERT_TRUE(files::atomicReplace(target, "first", mode));
        EXPECT_EQ(modeOf(target), mode);
        EXPECT_EQ(contentOf(target), "first");
        EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("settings.json")});
    }
}

TEST(FileOpsAtomicReplace, ReplacesContentAndMode) {
    TempDir dir;
    const QString target = dir.file(QStringLiteral("store"));
    writeFile(target, "an older and much longer content");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0644), 0);

    ASSERT_TRUE(files::atomicReplace(target, QByteArray("new\0content", 11)));
    EXPECT_EQ(contentOf(target), QByteArray("new\0content", 11));
    EXPECT_EQ(modeOf(target), 0600u);
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("store")});

    ASSERT_TRUE(files::atomicReplace(target, QByteArray()));
    EXPECT_EQ(contentOf(target), QByteArray());
}

TEST(FileOpsAtomicReplace, MissingFolderFailsAndCreatesNothing) {
    TempDir dir;
    const QString target = dir.file(QStringLiteral("absent/store"));
    const auto result = files::atomicReplace(target, "data");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, FileError::Code::notFound);
    EXPECT_TRUE(entriesOf(dir.path()).isEmpty());
}

TEST(FileOpsAtomicReplace, FailedRenameRemovesTheTemporaryFileAndKeepsTheTarget) {
    // A folder in the target's place: the content is written, then the rename fails.
    TempDir dir;
    const QString target = dir.file(QStringLiteral("store"));
    ASSERT_TRUE(QDir().mkpath(target));
    writeFile(target + QStringLiteral("/inside"), "kept");

    EXPECT_FALSE(files::atomicReplace(target, "data"));
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("store")});
    EXPECT_EQ(contentOf(target + QStringLiteral("/inside")), "kept");
}

TEST(FileOpsRenameNoReplace, MovesOnlyWhenTheTargetIsFree) {
    TempDir dir;
    const QString from = dir.file(QStringLiteral("from"));
    const QString to = dir.file(QStringLiteral("to"));
    writeFile(from, "source");
    writeFile(to, "target");

    const auto refused = files::renameNoReplace(from, to);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, FileError::Code::alreadyExists);
    EXPECT_EQ(contentOf(from), "source");
    EXPECT_EQ(contentOf(to), "target");

    const QString free = dir.file(QStringLiteral("free"));
    ASSERT_TRUE(files::renameNoReplace(from, free));
    EXPECT_FALSE(QFile::exists(from));
    EXPECT_EQ(contentOf(free), "source");

    const auto missing = files::renameNoReplace(from, dir.file(QStringLiteral("other")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, FileError::Code::notFound);
}

TEST(FileOpsAppend, AppendsToExistingFilesAndNeverCreates) {
    TempDir dir;
    const QString missing = dir.file(QStringLiteral("missing.log"));
    const auto refused = files::append(missing, "line\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, FileError::Code::notFound);
    EXPECT_FALSE(QFile::exists(missing));

    const QString log = dir.file(QStringLiteral("app.log"));
    writeFile(log, "one\n");
    ASSERT_TRUE(files::append(log, "two\n"));
    ASSERT_TRUE(files::append(log, "three\n"));
    EXPECT_EQ(contentOf(log), "one\ntwo\nthree\n");
}

TEST(FileOpsRead, ReadsWholeFilesSizesAndTails) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("data"));
    const QByteArray bytes = QByteArray(100'000, 'x') + "tail";
    writeFile(path, bytes);

    EXPECT_EQ(files::readAll(path).value(), bytes);
    EXPECT_EQ(files::fileSize(path).value(), bytes.size());
    struct Case {
        qint64 offset;
        QByteArray expected;
    };
    const Case cases[] = {
        {0, bytes},
        {100'000, "tail"},
        {bytes.size(), QByteArray()},
        {bytes.size() + 10, QByteArray()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files::readFrom(path, c.offset).value(), c.expected) << c.offset;
    }
    EXPECT_FALSE(files::readFrom(path, -1));
}

TEST(FileOpsRead, BoundedReadsTakeRegularFilesUpToTheLimitOnly) {
    TempDir dir;
    const QString small = dir.file(QStringLiteral("small"));
    writeFile(small, "12345");
    const QString link = dir.file(QStringLiteral("link"));
    ASSERT_EQ(::symlink(small.toLocal8Bit().constData(), link.toLocal8Bit().constData()), 0);
    const QString fifo = dir.file(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    struct Case {
        QString path;
        qint64 limit;
        std::optional<QByteArray> read;  // nothing: refused
        int error;
    };
    for (const Case& c : {
             Case{small, 5, QByteArray("12345"), 0},
             Case{small, 4, std::nullopt, EFBIG},
             Case{link, 5, QByteArray("12345"), 0},  // the chosen link is followed
             Case{fifo, 5, std::nullopt, EINVAL},    // and returns at once
             Case{dir.path(), 5, std::nullopt, EINVAL},
             Case{small, -1, std::nullopt, EINVAL},
         }) {
        const auto read = files::readRegularFileUpTo(c.path, c.limit);
        EXPECT_EQ(read.has_value(), c.read.has_value()) << c.path.toStdString() << " limit " << c.limit;
        if (read && c.read) {
            EXPECT_EQ(*read, *c.read);
        } else if (!read) {
            EXPECT_EQ(read.error().systemError, c.error) << c.path.toStdString();
        }
    }
    // A link is refused where the whole-file read must not follow one.
    EXPECT_EQ(files::readRegularFile(link).error().systemError, ELOOP);
}

TEST(FileOpsRead, MapsSystemErrorsToCodes) {
    TempDir dir;
    const QString file = dir.file(QStringLiteral("file"));
    writeFile(file, "x");
    struct Case {
        QString path;
        FileError::Code code;
    };
    const Case cases[] = {
        {dir.file(QStringLiteral("missing")), FileError::Code::notFound},
        {file + QStringLiteral("/below"), FileError::Code::notADirectory},
        {dir.path(), FileError::Code::ioError},  // reading a folder
    };
    for (const Case& c : cases) {
        const auto read = files::readAll(c.path);
        ASSERT_FALSE(read) << c.path.toStdString();
        EXPECT_EQ(read.error().code, c.code) << c.path.toStdString();
        EXPECT_EQ(read.error().path, c.path);
        EXPECT_NE(read.error().systemError, 0);
        EXPECT_TRUE(read.error().describe().contains(c.path));
    }
    const auto size = files::fileSize(dir.file(QStringLiteral("missing")));
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error().code, FileError::Code::notFound);
}

TEST(FileOpsMakePath, CreatesMissingFoldersWithTheModeAndLeavesExistingOnes) {
    TempDir dir;
    const QString existing = dir.file(QStringLiteral("existing"));
    ASSERT_TRUE(QDir().mkpath(existing));
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0755), 0);

    // 0770 includes group write, which the usual umask would strip.
    const QString deep = existing + QStringLiteral("/a//b/c/");
    ASSERT_TRUE(files::makePath(deep, 0770));
    for (const char* created : {"/a", "/a/b", "/a/b/c"}) {
        EXPECT_EQ(modeOf(existing + QLatin1String(created)), 0770u) << created;
    }
    EXPECT_EQ(modeOf(existing), 0755u);
    EXPECT_TRUE(files::makePath(deep, 0700));  // already there
    EXPECT_EQ(modeOf(existing + QStringLiteral("/a/b/c")), 0770u);

    const QString file = dir.file(QStringLiteral("file"));
    writeFile(file, "x");
    const auto blocked = files::makePath(file + QStringLiteral("/sub"));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().code, FileError::Code::notADirectory);
}

TEST(FileOpsEnsurePrivateFolder, CreatesMissingFoldersPrivately) {
    TempDir dir;
    const QString folder = dir.file(QStringLiteral("parent/private"));
    ASSERT_TRUE(files::ensurePrivateFolder(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(dir.file(QStringLiteral("parent"))), 0700u);
    EXPECT_TRUE(files::ensurePrivateFolder(folder));
}

TEST(FileOpsEnsurePrivateFolder, TightensAnOwnedFolder) {
    TempDir dir;
    const QString folder = dir.file(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_TRUE(files::ensurePrivateFolder(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(FileOpsEnsurePrivateFolder, RefusesASymlinkWithoutTouchingItsTarget) {
    TempDir dir;
    const QString real = dir.file(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkpath(real));
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0755), 0);
    const QString link = dir.file(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));

    const auto result = files::ensurePrivateFolder(link);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, FileError::Code::unsafeFolder);
    EXPECT_EQ(modeOf(real), 0755u);
}

TEST(FileOpsEnsurePrivateFolder, RefusesFilesAndFoldersOfOtherUsers) {
    TempDir dir;
    const QString file = dir.file(QStringLiteral("file"));
    writeFile(file, "x");
    const auto notFolder = files::ensurePrivateFolder(file);
    ASSERT_FALSE(notFolder);
    EXPECT_EQ(notFolder.error().code, FileError::Code::notADirectory);

    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    const QString foreign = dir.file(QStringLiteral("foreign"));
    ASSERT_TRUE(QDir().mkpath(foreign));
    ASSERT_EQ(::chmod(QFile::encodeName(foreign).constData(), 0755), 0);
    ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
    const auto result = files::ensurePrivateFolder(foreign);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, FileError::Code::unsafeFolder);
    EXPECT_EQ(modeOf(foreign), 0755u);
}

TEST(ExclusiveCreate, CreatesNewFilesOnlyWithExactlyTheMode) {
    TempDir dir;
    const QString path = dir.file(QStringLiteral("new.zip"));
    ASSERT_TRUE(files::createExclusive(path, "abc", 0600));
    EXPECT_EQ(contentOf(path), QByteArray("abc"));
    EXPECT_EQ(modeOf(path), 0600U);

    ASSERT_TRUE(files::createExclusive(dir.file(QStringLiteral("shared.txt")), "", 0644));
    EXPECT_EQ(modeOf(dir.file(QStringLiteral("shared.txt"))), 0644U);

    // Whatever is already there is refused and left as it was.
    writeFile(dir.file(QStringLiteral("target")), "keep");
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("target")), dir.file(QStringLiteral("link"))));
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("nowhere")), dir.file(QStringLiteral("dangling"))));
    for (const char* name : {"new.zip", "link", "dangling"}) {
        const auto again = files::createExclusive(dir.file(QString::fromLatin1(name)), "other", 0600);
        ASSERT_FALSE(again.has_value()) << name;
        EXPECT_EQ(again.error().code, FileError::Code::alreadyExists) << name;
    }
    EXPECT_EQ(contentOf(path), QByteArray("abc"));
    EXPECT_EQ(contentOf(dir.file(QStringLiteral("target"))), QByteArray("keep"));
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("nowhere"))));
    EXPECT_TRUE(QFileInfo(dir.file(QStringLiteral("dangling"))).isSymLink());
}
