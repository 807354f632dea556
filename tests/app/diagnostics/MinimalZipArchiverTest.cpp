#include "app/diagnostics/MinimalZipArchiver.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <optional>

using namespace framewell;
using namespace std::chrono_literals;
namespace zip = framewell::MinimalZipArchiver;
using framewell::platform::VirtualClock;
using framewell::platform::WallTime;
using ErrorCode = zip::ArchiveError::Code;

namespace {

// 2026-03-07 21:04:55.318 UTC: an odd second.
const WallTime kOddSecond = WallTime{std::chrono::seconds{1772917495} + 318ms};

quint32 u16At(const QByteArray& bytes, qsizetype at) {
    return quint32{static_cast<unsigned char>(bytes[at])} | quint32{static_cast<unsigned char>(bytes[at + 1])} << 8;
}

quint32 u32At(const QByteArray& bytes, qsizetype at) { return u16At(bytes, at) | u16At(bytes, at + 2) << 16; }

struct ParsedEntry {
    QByteArray name;
    quint32 flags = 0;
    quint32 madeBy = 0;
    quint32 attributes = 0;
    quint32 time = 0;
    quint32 date = 0;
    quint32 crc = 0;
    quint32 size = 0;
    quint32 offset = 0;
    QByteArray data;
};

struct ParsedArchive {
    std::vector<ParsedEntry> entries;
    quint32 centralOffset = 0;
    quint32 centralSize = 0;
};

// Reads an archive back field by field, checking every value the writer
// fixes, that local and central headers agree, and that the parts follow one
// another with no gap: local entries from offset 0, then the central
// directory, then the end record as the last 22 bytes.
ParsedArchive parse(const QByteArray& archive) {
    ParsedArchive parsed;
    EXPECT_GE(archive.size(), 22);
    if (archive.size() < 22) {
        return parsed;
    }
    const qsizetype end = archive.size() - 22;
    EXPECT_EQ(u32At(archive, end), 0x06054B50U);
    EXPECT_EQ(u16At(archive, end + 4), 0U);
    EXPECT_EQ(u16At(archive, end + 6), 0U);
    const quint32 count = u16At(archive, end + 8);
    EXPECT_EQ(u16At(archive, end + 10), count);
    parsed.centralSize = u32At(archive, end + 12);
    parsed.centralOffset = u32At(archive, end + 16);
    EXPECT_EQ(u16At(archive, end + 20), 0U);
    EXPECT_EQ(qsizetype{parsed.centralOffset} + qsizetype{parsed.centralSize}, end);

    qsizetype central = parsed.centralOffset;
    qsizetype nextLocal = 0;
    for (quint32 i = 0; i < count; ++i) {
        ParsedEntry entry;
        EXPECT_EQ(u32At(archive, central), 0x02014B50U);
        entry.madeBy = u16At(archive, central + 4);
        EXPECT_EQ(u16At(archive, central + 6), 20U);  // needed
        entry.flags = u16At(archive, central + 8);
        EXPECT_EQ(u16At(archive, central + 10), 0U);  // stored
        entry.time = u16At(archive, central + 12);
        entry.date = u16At(archive, central + 14);
        entry.crc = u32At(archive, central + 16);
        entry.size = u32At(archive, central + 20);
        EXPECT_EQ(u32At(archive, central + 24), entry.size);
        const quint32 nameLength = u16At(archive, central + 28);
        EXPECT_EQ(u16At(archive, central + 30), 0U);  // extra
        EXPECT_EQ(u16At(archive, central + 32), 0U);  // comment
        EXPECT_EQ(u16At(archive, central + 34), 0U);  // disk
        EXPECT_EQ(u16At(archive, central + 36), 0U);  // internal attributes
        entry.attributes = u32At(archive, central + 38);
        entry.offset = u32At(archive, central + 42);
        entry.name = archive.mid(central + 46, nameLength);
        central += 46 + nameLength;

        const qsizetype local = entry.offset;
        EXPECT_EQ(local, nextLocal) << "entry " << i;
        EXPECT_EQ(u32At(archive, local), 0x04034B50U);
        EXPECT_EQ(u16At(archive, local + 4), 20U);
        EXPECT_EQ(u16At(archive, local + 6), entry.flags);
        EXPECT_EQ(u16At(archive, local + 8), 0U);
        EXPECT_EQ(u16At(archive, local + 10), entry.time);
        EXPECT_EQ(u16At(archive, local + 12), entry.date);
        EXPECT_EQ(u32At(archive, local + 14), entry.crc);
        EXPECT_EQ(u32At(archive, local + 18), entry.size);
        EXPECT_EQ(u32At(archive, local + 22), entry.size);
        EXPECT_EQ(u16At(archive, local + 26), nameLength);
        EXPECT_EQ(u16At(archive, local + 28), 0U);
        EXPECT_EQ(archive.mid(local + 30, nameLength), entry.name);
        entry.data = archive.mid(local + 30 + nameLength, entry.size);
        nextLocal = local + 30 + nameLength + entry.size;
        parsed.entries.push_back(std::move(entry));
    }
    EXPECT_EQ(nextLocal, qsizetype{parsed.centralOffset});
    EXPECT_EQ(central, end);
    return parsed;
}

QStringList namesOf(const ParsedArchive& archive) {
    QStringList names;
    for (const ParsedEntry& entry : archive.entries) {
        names << QString::fromUtf8(entry.name);
    }
    return names;
}

void makeFile(const QString& root, const QString& name, const QByteArray& bytes) {
    const QString path = root + QLatin1Char('/') + name;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    test::writeFile(path, bytes);
}

QByteArray zipOf(const QString& folder, const WallTime when = kOddSecond) {
    const VirtualClock clock(when);
    auto archive = zip::zipDirectory(folder, clock);
    EXPECT_TRUE(archive.has_value()) << (archive ? "" : archive.error().description().toStdString());
    return archive.value_or(QByteArray());
}

TEST(MinimalZipArchiverTest, Crc32MatchesKnownVectors) {
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i) {
        allBytes.append(static_cast<char>(i));
    }
    const struct {
        QByteArray input;
        quint32 crc;
    } cases[] = {
        {"", 0x00000000},
        {"123456789", 0xCBF43926},
        {"abc", 0x352441C2},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
        {allBytes, 0x29058C73},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zip::crc32(c.input), c.crc) << c.input.toStdString();
    }
}

TEST(MinimalZipArchiverTest, DosDateAndTimePackFieldsAndClampEarlyYears) {
    const struct {
        platform::LocalDateTime local;
        quint16 date;
        quint16 time;
    } cases[] = {
        {{2026, 1, 1, 0, 0, 0, 0}, 0x5C21, 0x0000},
        {{1980, 1, 1, 12, 30, 30, 0}, 0x0021, 0x63CF},
        {{1980, 1, 1, 12, 30, 31, 999}, 0x0021, 0x63CF},  // odd second rounds down
        {{1979, 12, 31, 23, 59, 59, 0}, 0x019F, 0xBF7D},  // before 1980: written as 1980
        {{1970, 1, 1, 0, 0, 1, 0}, 0x0021, 0x0000},
        {{2107, 12, 31, 23, 59, 58, 0}, 0xFF9F, 0xBF7D},  // last representable day
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local.year);
        EXPECT_EQ(zip::dosDate(c.local), c.date);
        EXPECT_EQ(zip::dosTime(c.local), c.time);
    }
}

TEST(MinimalZipArchiverTest, TinyArchiveHasExactLayout) {
    test::TempDir dir;
    makeFile(dir.path(), QStringLiteral("a.txt"), "hello");
    makeFile(dir.path(), QStringLiteral("sub/b.txt"), "");

    const QByteArray archive = zipOf(dir.path());
    // a.txt: 30 + 5 + 5; sub/b.txt: 30 + 9 + 0; central: 46 + 5 + 46 + 9; end: 22.
    ASSERT_EQ(archive.size(), 207);
    const auto le16 = [](quint16 v) {
        const char bytes[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
        return QByteArray(bytes, 2);
    };
    const QByteArray firstHeader = QByteArray::fromHex("504B0304 1400 0000 0000") + le16(zip::dosTime(kOddSecond)) +
                                   le16(zip::dosDate(kOddSecond)) +
                                   QByteArray::fromHex("86A61036 05000000 05000000 0500 0000") + "a.txt" + "hello";
    EXPECT_EQ(archive.left(40), firstHeader);

    const ParsedArchive parsed = parse(archive);
    ASSERT_EQ(parsed.entries.size(), 2U);
    EXPECT_EQ(namesOf(parsed), (QStringList{QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")}));
    EXPECT_EQ(parsed.entries[0].offset, 0U);
    EXPECT_EQ(parsed.entries[0].crc, 0x3610A686U);
    EXPECT_EQ(parsed.entries[0].data, QByteArray("hello"));
    EXPECT_EQ(parsed.entries[1].offset, 40U);
    EXPECT_EQ(parsed.entries[1].crc, 0U);  // an empty file
    EXPECT_EQ(parsed.entries[1].size, 0U);
    EXPECT_EQ(parsed.centralOffset, 79U);
    EXPECT_EQ(parsed.centralSize, 106U);
    for (const ParsedEntry& entry : parsed.entries) {
        // Plain ASCII names: no flags, made by MS-DOS 2.0, no attributes.
        EXPECT_EQ(entry.flags, 0U);
        EXPECT_EQ(entry.madeBy, 20U);
        EXPECT_EQ(entry.attributes, 0U);
    }
}

TEST(MinimalZipArchiverTest, EveryEntryCarriesTheStartMomentInLocalTime) {
    test::TempDir dir;
    for (const char* name : {"one", "two", "three/four"}) {
        makeFile(dir.path(), QString::fromLatin1(name), name);
    }
    const ParsedArchive parsed = parse(zipOf(dir.path(), kOddSecond));
    ASSERT_EQ(parsed.entries.size(), 3U);
    const platform::LocalDateTime local = platform::toLocalDateTime(kOddSecond);
    ASSERT_EQ(local.second % 2, 1) << "the sample moment must fall on an odd second in any time zone";
    for (const ParsedEntry& entry : parsed.entries) {
        EXPECT_EQ(static_cast<int>(entry.date >> 9) + 1980, local.year);
        EXPECT_EQ(static_cast<int>((entry.date >> 5) & 0xF), local.month);
        EXPECT_EQ(static_cast<int>(entry.date & 0x1F), local.day);
        EXPECT_EQ(static_cast<int>(entry.time >> 11), local.hour);
        EXPECT_EQ(static_cast<int>((entry.time >> 5) & 0x3F), local.minute);
        EXPECT_EQ(static_cast<int>(entry.time & 0x1F) * 2, local.second - 1);
    }
}

TEST(MinimalZipArchiverTest, EntriesSortByFullPathInCodePointOrder) {
    test::TempDir dir;
    // U+FF21 sorts before U+1F600 by code point, though not by UTF-16 unit.
    const QStringList names = {
        QStringLiteral("b.txt"),          QStringLiteral("a/z.txt"),   QStringLiteral("B.txt"),
        QStringLiteral("a.txt"),          QStringLiteral(".hidden"),   QStringLiteral("sub/deeper/c.bin"),
        QString::fromUtf8("\xF0\x9F\x98\x80.txt"), QString::fromUtf8("\xEF\xBC\xA1.txt"), QString::fromUtf8("\xC3\xA9.txt"),
    };
    for (const QString& name : names) {
        makeFile(dir.path(), name, name.toUtf8());
    }
    const ParsedArchive parsed = parse(zipOf(dir.path()));
    EXPECT_EQ(namesOf(parsed), (QStringList{
                                   QStringLiteral(".hidden"),
                                   QStringLiteral("B.txt"),
                                   QStringLiteral("a.txt"),
                                   QStringLiteral("a/z.txt"),
                                   QStringLiteral("b.txt"),
                                   QStringLiteral("sub/deeper/c.bin"),
                                   QString::fromUtf8("\xC3\xA9.txt"),
                                   QString::fromUtf8("\xEF\xBC\xA1.txt"),
                                   QString::fromUtf8("\xF0\x9F\x98\x80.txt"),
                               }));
    for (const ParsedEntry& entry : parsed.entries) {
        EXPECT_EQ(entry.data, entry.name);
        EXPECT_EQ(entry.crc, zip::crc32(entry.data));
    }
}

TEST(MinimalZipArchiverTest, NonAsciiNamesSetTheUtf8FlagInBothHeaders) {
    test::TempDir dir;
    const QString accented = QString::fromUtf8("r\xC3\xA9sum\xC3\xA9 \xE2\x9C\x93.txt");
    makeFile(dir.path(), accented, "x");
    makeFile(dir.path(), QStringLiteral("plain.txt"), "y");
    makeFile(dir.path(), QString::fromUtf8("\xE6\x97\xA5\xE5\xBF\x97/log.txt"), "z");

    // parse() checks that the local header repeats the central header's flags.
    const ParsedArchive parsed = parse(zipOf(dir.path()));
    ASSERT_EQ(parsed.entries.size(), 3U);
    // Non-ASCII names also say Unix 2.0 with a regular file's mode 0600, so
    // Info-ZIP tools do not read them as code page 437.
    const struct {
        QByteArray name;
        quint32 flags;
        quint32 madeBy;
        quint32 attributes;
    } expected[] = {
        {"plain.txt", 0, 20, 0},
        {accented.toUtf8(), 0x0800, 0x0314, 0x8180'0000},
        {"\xE6\x97\xA5\xE5\xBF\x97/log.txt", 0x0800, 0x0314, 0x8180'0000},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name.toStdString());
        EXPECT_EQ(parsed.entries[i].name, expected[i].name);
        EXPECT_EQ(parsed.entries[i].flags, expected[i].flags);
        EXPECT_EQ(parsed.entries[i].madeBy, expected[i].madeBy);
        EXPECT_EQ(parsed.entries[i].attributes, expected[i].attributes);
    }
}

TEST(MinimalZipArchiverTest, FoldersWithoutRegularFilesGiveOnlyTheEndRecord) {
    const QByteArray emptyArchive = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    test::TempDir outside;
    makeFile(outside.path(), QStringLiteral("secret.txt"), "not for the archive");

    const struct {
        const char* what;
        std::function<void(const QString&)> fill;
    } cases[] = {
        {"empty", [](const QString&) {}},
        {"empty subfolders", [](const QString& root) { ASSERT_TRUE(QDir().mkpath(root + "/a/b/c")); }},
        {"links and a FIFO",
         [&](const QString& root) {
             ASSERT_TRUE(QFile::link(outside.file("secret.txt"), root + "/file-link"));
             ASSERT_TRUE(QFile::link(outside.path(), root + "/folder-link"));
             ASSERT_TRUE(QFile::link(root + "/missing", root + "/dangling"));
             ASSERT_EQ(::mkfifo(QFile::encodeName(root + "/fifo").constData(), 0600), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        c.fill(dir.path());
        EXPECT_EQ(zipOf(dir.path()), emptyArchive);
    }
}

TEST(MinimalZipArchiverTest, NestedAndHiddenFilesAreIncludedAndLinksAreNot) {
    test::TempDir dir;
    test::TempDir outside;
    makeFile(outside.path(), QStringLiteral("elsewhere.txt"), "outside");
    makeFile(dir.path(), QStringLiteral("a/b/c/d.txt"), "deep");
    makeFile(dir.path(), QStringLiteral(".config/settings"), "hidden folder");
    makeFile(dir.path(), QStringLiteral(".dotfile"), "hidden file");
    ASSERT_TRUE(QFile::link(dir.file("a/b/c/d.txt"), dir.file("link-inside")));
    ASSERT_TRUE(QFile::link(outside.path(), dir.file("a/linked-folder")));

    const ParsedArchive parsed = parse(zipOf(dir.path()));
    EXPECT_EQ(namesOf(parsed), (QStringList{QStringLiteral(".config/settings"), QStringLiteral(".dotfile"),
                                           QStringLiteral("a/b/c/d.txt")}));
}

TEST(MinimalZipArchiverTest, FolderGivenWithDotsOrTrailingSlashNamesEntriesBelowIt) {
    test::TempDir dir;
    makeFile(dir.path(), QStringLiteral("stage/reports/summary.json"), "{}");
    for (const QString& folder : {dir.file("stage/"), dir.file("stage/./reports/.."), dir.file("other/../stage")}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(QDir().mkpath(dir.file("other")));
        EXPECT_EQ(namesOf(parse(zipOf(folder))), QStringList{QStringLiteral("reports/summary.json")});
    }
}

TEST(MinimalZipArchiverTest, MissingOrNonFolderPathFailsEnumeration) {
    test::TempDir dir;
    makeFile(dir.path(), QStringLiteral("plain"), "x");
    for (const QString& folder : {dir.file("missing"), dir.file("plain")}) {
        const VirtualClock clock(kOddSecond);
        const auto archive = zip::zipDirectory(folder, clock);
        ASSERT_FALSE(archive.has_value());
        EXPECT_EQ(archive.error().code, ErrorCode::enumerationFailed);
        EXPECT_EQ(archive.error().description(), QStringLiteral("directory enumeration failed"));
    }
}

// A file that changes between listing and reading fails the whole archive,
// and one turned into a link or a FIFO is neither followed nor waited on.
TEST(MinimalZipArchiverTest, FileChangedAfterListingFailsTheArchive) {
    test::TempDir outside;
    makeFile(outside.path(), QStringLiteral("secret.txt"), "not for the archive");
    const struct {
        const char* what;
        std::function<void(const QString&)> change;
    } cases[] = {
        {"removed", [](const QString& path) { ASSERT_TRUE(QFile::remove(path)); }},
        {"replaced by a link",
         [&](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::link(outside.file("secret.txt"), path));
         }},
        {"replaced by a FIFO",
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        makeFile(dir.path(), QStringLiteral("a.txt"), "a");
        makeFile(dir.path(), QStringLiteral("b.txt"), "b");
        const auto files = zip::listFiles(dir.path());
        ASSERT_TRUE(files.has_value());
        ASSERT_EQ(files->size(), 2U);
        const QString changed = files->at(1).path;
        c.change(changed);

        const auto archive = zip::zipFiles(*files, kOddSecond);
        ASSERT_FALSE(archive.has_value());
        EXPECT_EQ(archive.error().code, ErrorCode::fileReadFailed);
        EXPECT_EQ(archive.error().path, changed);
        EXPECT_EQ(archive.error().description(), QStringLiteral("could not read file: ") + changed);
    }
}

TEST(MinimalZipArchiverTest, UnreadableFileFailsTheArchive) {
    test::TempDir dir;
    makeFile(dir.path(), QStringLiteral("locked.txt"), "x");
    ASSERT_TRUE(QFile::setPermissions(dir.file("locked.txt"), QFileDevice::Permissions{}));
    if (QFile probe(dir.file("locked.txt")); probe.open(QIODevice::ReadOnly)) {
        GTEST_SKIP() << "file modes do not stop this user from reading (running as root?)";
    }
    const VirtualClock clock(kOddSecond);
    const auto archive = zip::zipDirectory(dir.path(), clock);
    ASSERT_FALSE(archive.has_value());
    EXPECT_EQ(archive.error().code, ErrorCode::fileReadFailed);
    EXPECT_EQ(archive.error().description(), QStringLiteral("could not read file: ") + dir.file("locked.txt"));
}

TEST(MinimalZipArchiverTest, ArchiveLengthEnforcesTheLimitsOfTheFormat) {
    constexpr quint64 max32 = 0xFFFF'FFFE;
    const auto repeated = [](std::size_t count, zip::EntryExtent extent) {
        return std::vector<zip::EntryExtent>(count, extent);
    };
    const QString path = QStringLiteral("/stage/x");
    const struct {
        const char* what;
        std::vector<zip::EntryExtent> entries;
        std::optional<quint64> length;  // or the error below
        ErrorCode error = ErrorCode::archiveTooLarge;
        QString errorPath = {};
    } cases[] = {
        {"no entries", {}, 22},
        {"most entries", repeated(0xFFFE, {1, 0, path}), 0xFFFEULL * (30 + 1 + 46 + 1) + 22},
        {"one entry too many", repeated(0xFFFF, {1, 0, path}), std::nullopt, ErrorCode::tooManyEntries},
        {"longest name", {{0xFFFF, 0, path}}, 30 + 0xFFFFULL + 46 + 0xFFFF + 22},
        {"name too long", {{0x10000, 0, path}}, std::nullopt, ErrorCode::nameTooLong, path},
        {"largest file", {{1, max32 - 31, path}}, max32 + 46 + 1 + 22},
        {"file of 4 GiB less one byte", {{1, 0xFFFF'FFFF, path}}, std::nullopt, ErrorCode::fileTooLarge, path},
        {"file of 4 GiB", {{1, 0x1'0000'0000, path}}, std::nullopt, ErrorCode::fileTooLarge, path},
        {"central directory offset too large", {{1, max32 - 30, path}}, std::nullopt},
        {"local header offset too large", {{1, max32 - 30, path}, {1, 0, QStringLiteral("/stage/y")}}, std::nullopt,
         ErrorCode::archiveTooLarge, QStringLiteral("/stage/y")},
        // Local part just fits while the central directory does not.
        {"central directory too large", repeated(0xFFFE, {65500, 0, path}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto length = zip::archiveLength(c.entries);
        if (c.length) {
            ASSERT_TRUE(length.has_value()) << length.error().description().toStdString();
            EXPECT_EQ(*length, *c.length);
        } else {
            ASSERT_FALSE(length.has_value()) << *length;
            EXPECT_EQ(length.error().code, c.error);
            EXPECT_EQ(length.error().path, c.errorPath);
        }
    }
}

TEST(MinimalZipArchiverTest, ArchiveLengthMatchesWhatIsWritten) {
    test::TempDir dir;
    makeFile(dir.path(), QStringLiteral("a.bin"), QByteArray(1000, 'a'));
    makeFile(dir.path(), QString::fromUtf8("\xC3\xA9/b"), "bb");
    makeFile(dir.path(), QStringLiteral("empty"), "");
    const auto files = zip::listFiles(dir.path());
    ASSERT_TRUE(files.has_value());
    std::vector<zip::EntryExtent> extents;
    for (const zip::FileEntry& file : *files) {
        extents.push_back({static_cast<quint64>(file.name.toUtf8().size()), static_cast<quint64>(file.size), file.path});
    }
    const auto archive = zip::zipFiles(*files, kOddSecond);
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(zip::archiveLength(extents), static_cast<quint64>(archive->size()));
}

// Entries beyond the limits are refused from their listed sizes, before any
// file is read.
TEST(MinimalZipArchiverTest, ZipFilesRefusesOversizedEntriesBeforeReading) {
    const QString missing = QStringLiteral("/nonexistent/never-read");
    const struct {
        const char* what;
        zip::FileEntry entry;
        ErrorCode error;
    } cases[] = {
        {"file of 4 GiB", {missing, QStringLiteral("big.bin"), qint64{0x1'0000'0000}}, ErrorCode::fileTooLarge},
        {"name of 64 KiB", {missing, QString(0x10000, QLatin1Char('n')), 1}, ErrorCode::nameTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto archive = zip::zipFiles(std::span(&c.entry, 1), kOddSecond);
        ASSERT_FALSE(archive.has_value());
        EXPECT_EQ(archive.error().code, c.error);
        EXPECT_EQ(archive.error().path, missing);
    }
}

}  // namespace
