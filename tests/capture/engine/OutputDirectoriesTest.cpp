#include "capture/engine/OutputDirectories.h"

#include "app/FileLogger.h"
#include "capture/engine/ReplayOutputTransaction.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <QUuid>

#include <gtest/gtest.h>

#include <unistd.h>

namespace framewell {
namespace {

const QString notWritable = QStringLiteral("Output directory is not writable, trying fallback: ");

QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// A folder this process cannot write into. Running as root ignores the
// permission bits; such a test then has nothing to check.
bool makeReadOnly(const QString& folder) {
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));  // 0500
    return ::access(QFile::encodeName(folder).constData(), W_OK) != 0;
}

class OutputDirectoriesTest : public ::testing::Test {
protected:
    ~OutputDirectoriesTest() override {
        // Give the read-only folders back so the temporary folder can be removed.
        for (const QString& folder : readOnly_) {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }

    QString path(const QString& relative) const { return dir_.file(relative); }

    bool readOnlyFolder(const QString& folder) {
        readOnly_ << folder;
        return makeReadOnly(folder);
    }

    QString logText() {
        logger_.flush();
        QFile file(logger_.logFileURL());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    OutputDirectories::Roots roots() const {
        return {path(QStringLiteral("Videos/RavikFramewell")),
                path(QStringLiteral("Support/RavikFramewell/Captures"))};
    }

    test::TempDir dir_;
    FileLogger logger_{dir_.file(QStringLiteral("log.txt"))};
    OutputDirectories directories_{roots(), logger_};
    QStringList readOnly_;
    const QDateTime now_{QDate(2026, 3, 4), QTime(5, 6, 7)};
};

TEST_F(OutputDirectoriesTest, ReadOnlyCustomFolderFallsBackToTheRootsScreenshotFolder) {
    const QString custom = path(QStringLiteral("readonly-shots"));
    if (!readOnlyFolder(custom)) {
        GTEST_SKIP() << "permission bits are not enforced for this user";
    }
    const QString chosen = directories_.snapshotDirectory(custom, std::nullopt, false, now_);
    EXPECT_EQ(chosen, path(QStringLiteral("Videos/RavikFramewell/PNG")));
    const QString log = logText();
    EXPECT_EQ(log.count(notWritable), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[W] ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[Storage] ") + notWritable + custom + QStringLiteral(" | ")));
    EXPECT_TRUE(entriesOf(custom).isEmpty());
}

TEST_F(OutputDirectoriesTest, TheSameFolderIsProbedOnce) {
    // A file where the root's screenshot folder should be: nobody, not even
    // root, can create the folder there.
    const QString rootShots = path(QStringLiteral("Videos/RavikFramewell/PNG"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Videos/RavikFramewell"))));
    test::writeFile(rootShots, "not a folder");
    // The custom folder names the root's screenshot folder, spelled differently.
    const QString chosen = directories_.snapshotDirectory(rootShots + QStringLiteral("/./"), std::nullopt, false, now_);
    EXPECT_EQ(chosen, path(QStringLiteral("Support/RavikFramewell/Captures/PNG")));
    EXPECT_EQ(logText().count(notWritable), 1);

    const auto writable = directories_.writableOutputDirectory(
        {rootShots, rootShots + QStringLiteral("/"), path(QStringLiteral("Videos/RavikFramewell/../RavikFramewell/PNG")),
         path(QStringLiteral("other"))});
    EXPECT_EQ(writable, path(QStringLiteral("other")));
    EXPECT_EQ(logText().count(notWritable), 2);
}

TEST_F(OutputDirectoriesTest, WritableFolderIsCreatedAndNoProbeIsLeft) {
    const QString target = path(QStringLiteral("a/b/c"));
    EXPECT_EQ(directories_.writableOutputDirectory({target}), target);
    EXPECT_TRUE(QFileInfo(target).isDir());
    EXPECT_TRUE(entriesOf(target).isEmpty());
    EXPECT_FALSE(logText().contains(notWritable));

    // The dated folder is probed the same way.
    const QString shots = directories_.snapshotDirectory(QString(), std::nullopt, true, now_);
    EXPECT_EQ(shots, path(QStringLiteral("Videos/RavikFramewell/PNG/2026-03-04")));
    EXPECT_EQ(entriesOf(path(QStringLiteral("Videos/RavikFramewell/PNG"))), QStringList{QStringLiteral("2026-03-04")});
    EXPECT_TRUE(entriesOf(shots).isEmpty());
}

TEST_F(OutputDirectoriesTest, ScreenshotFolderFallbackChain) {
    struct Case {
        const char* name;
        QString custom;
        std::optional<QString> chosenRoot;
        QStringList blocked;  // a file sits where these folders would be
        QString expected;
    };
    const QString custom = QStringLiteral("custom");
    const QString chosen = QStringLiteral("Chosen");
    const QString rootShots = QStringLiteral("Videos/RavikFramewell/PNG");
    const QString fallbackShots = QStringLiteral("Support/RavikFramewell/Captures/PNG");
    const std::vector<Case> cases = {
        {"defaultRoot", QString(), std::nullopt, {}, rootShots},
        {"emptyChosenRootIsNone", QString(), QString(), {}, rootShots},
        {"chosenRoot", QString(), chosen, {}, QStringLiteral("Chosen/PNG")},
        {"customFirst", custom, chosen, {}, custom},
        {"customBlocked", custom, chosen, {custom}, QStringLiteral("Chosen/PNG")},
        {"chosenRootBlocked", QString(), chosen, {chosen}, fallbackShots},
        {"defaultRootBlocked", custom, std::nullopt, {custom, rootShots}, fallbackShots},
        // Nothing writable: the fallback folder, unprobed.
        {"allBlocked", custom, std::nullopt, {custom, rootShots, QStringLiteral("Support")}, fallbackShots},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir fresh;
        const auto in = [&fresh](const QString& relative) { return fresh.file(relative); };
        test::TempDir logFolder;
        FileLogger logger(logFolder.file(QStringLiteral("log.txt")));
        OutputDirectories directories(
            {in(QStringLiteral("Videos/RavikFramewell")), in(QStringLiteral("Support/RavikFramewell/Captures"))}, logger);
        for (const QString& folder : c.blocked) {
            test::writeFileUnder(fresh.path(), folder, "x");
        }
        const std::optional<QString> root =
            c.chosenRoot ? std::optional(c.chosenRoot->isEmpty() ? QString() : in(*c.chosenRoot)) : std::nullopt;
        EXPECT_EQ(directories.snapshotDirectory(c.custom.isEmpty() ? QString() : in(c.custom), root, false, now_),
                  in(c.expected));
        logger.flush();
        QFile log(logger.logFileURL());
        const QString logged = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
        EXPECT_EQ(logged.count(notWritable), c.blocked.size()) << "one line per failing candidate";
    }
}

TEST_F(OutputDirectoriesTest, CandidatesThatCannotHoldFilesAreSkipped) {
    test::writeFile(path(QStringLiteral("plain-file")), "x");
    EXPECT_EQ(directories_.writableOutputDirectory({}), std::nullopt);
    EXPECT_EQ(directories_.writableOutputDirectory({path(QStringLiteral("plain-file"))}), std::nullopt);
    EXPECT_EQ(directories_.writableOutputDirectory(
                  {path(QStringLiteral("plain-file/below")), path(QStringLiteral("ok"))}),
              path(QStringLiteral("ok")));
    EXPECT_EQ(logText().count(notWritable), 2);
}

TEST_F(OutputDirectoriesTest, DayFolderIsNeverALink) {
    const QString base = path(QStringLiteral("shots"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("elsewhere"))));
    ASSERT_TRUE(QDir().mkpath(base));
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), base + QStringLiteral("/2026-03-04")));
    EXPECT_EQ(OutputDirectories::datedMediaDirectory(base, true, now_), base);
    EXPECT_EQ(OutputDirectories::datedMediaDirectory(base, false, now_), base);
    EXPECT_TRUE(entriesOf(path(QStringLiteral("elsewhere"))).isEmpty());
}

TEST_F(OutputDirectoriesTest, RecordedVideoFoldersInSearchOrder) {
    const QString chosen = path(QStringLiteral("Chosen"));
    const QString fallback = roots().fallbackStorageRoot;
    EXPECT_EQ(directories_.recordedVideoFolders(QStringLiteral("/media/rec"), chosen),
              (QStringList{QStringLiteral("/media/rec"), chosen + QStringLiteral("/MOV"), chosen + QStringLiteral("/Replay"),
                           fallback + QStringLiteral("/MOV"), fallback + QStringLiteral("/Replay")}));
    const QString root = roots().defaultStorageRoot;
    EXPECT_EQ(directories_.recordedVideoFolders(QString(), std::nullopt),
              (QStringList{root + QStringLiteral("/MOV"), root + QStringLiteral("/Replay"), fallback + QStringLiteral("/MOV"),
                           fallback + QStringLiteral("/Replay")}));
    EXPECT_TRUE(entriesOf(dir_.path()).filter(QStringLiteral("Chosen")).isEmpty()) << "nothing is created";
}

TEST(OutputDirectoriesRoots, VideosFolderOrApplicationSupport) {
    const auto withVideos = OutputDirectories::rootsFor(QStringLiteral("/home/u/Videos"), QStringLiteral("/home/u/.local/share"),
                                                        QStringLiteral("RavikFramewell"));
    EXPECT_EQ(withVideos.defaultStorageRoot, QStringLiteral("/home/u/Videos/RavikFramewell"));
    EXPECT_EQ(withVideos.fallbackStorageRoot, QStringLiteral("/home/u/.local/share/RavikFramewell/Captures"));
    for (const std::optional<QString>& none : {std::optional<QString>(), std::optional<QString>(QString())}) {
        const auto without = OutputDirectories::rootsFor(none, QStringLiteral("/home/u/.local/share"),
                                                         QStringLiteral("RavikFramewell-V21Lab"));
        EXPECT_EQ(without.defaultStorageRoot, QStringLiteral("/home/u/.local/share/RavikFramewell-V21Lab/Captures"));
        EXPECT_EQ(without.fallbackStorageRoot, without.defaultStorageRoot);
    }
}

TEST(OutputDirectoriesRoots, WithoutVideosFolderScreenshotsGoToTheCapturesFolder) {
    test::TempDir dir;
    FileLogger logger(dir.file(QStringLiteral("log.txt")));
    const OutputDirectories directories(
        OutputDirectories::rootsFor(std::nullopt, dir.file(QStringLiteral("Support")), QStringLiteral("RavikFramewell")),
        logger);
    EXPECT_EQ(directories.snapshotDirectory(QString(), std::nullopt, false, QDateTime::currentDateTime()),
              dir.file(QStringLiteral("Support/RavikFramewell/Captures/PNG")));
}

TEST(ReplayOutputTransaction, StagingFileBesideThePublicationName) {
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("Replay/work"));
    const QString publication = dir.file(QStringLiteral("Replay/RV-Replay-20260304-050607-1A2B3C4D.mov"));
    const auto first = ReplayOutputTransaction::prepare(folder, publication);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(first->publicationURL, publication);
    const QFileInfo staging(first->stagingURL);
    EXPECT_EQ(staging.path(), folder);
    const QString name = staging.fileName();
    ASSERT_TRUE(name.startsWith(QStringLiteral("raw-")) && name.endsWith(QStringLiteral(".mov"))) << name.toStdString();
    EXPECT_FALSE(QUuid::fromString(name.mid(4, name.size() - 8)).isNull()) << name.toStdString();
    EXPECT_NE(ReplayOutputTransaction::prepare(folder, publication)->stagingURL, first->stagingURL);
    EXPECT_FALSE(staging.exists()) << "prepare only names the file";

    test::writeFile(first->stagingURL, "partial");
    first->discardStaging();
    EXPECT_FALSE(QFileInfo::exists(first->stagingURL));
    first->discardStaging();  // already gone: nothing happens

    const auto bare = ReplayOutputTransaction::prepare(folder, dir.file(QStringLiteral("clip")));
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(QFileInfo(bare->stagingURL).fileName().contains(QLatin1Char('.')));
}

TEST(ReplayOutputTransaction, FailsWhenTheFolderCannotBeCreated) {
    test::TempDir dir;
    test::writeFile(dir.file(QStringLiteral("file")), "x");
    const auto result = ReplayOutputTransaction::prepare(dir.file(QStringLiteral("file/below")), QStringLiteral("/x/a.mov"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, platform::FileError::Code::notADirectory);
}

TEST(ReplayOutputTransaction, FileNameDateIsPosixWhateverTheLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(replayFileNameDate(when), QStringLiteral("20260304-050607"));
    EXPECT_EQ(replayFileNameDate(when.toUTC()), QStringLiteral("20260304-050607")) << "shown in local time";
    QLocale::setDefault(previous);
}

// ---- Day folders ----

TEST(OutputDirectoriesDayFolders, NameIsTheCallersCalendarDay) {
    struct Case {
        const char* name;
        QDateTime when;
        QTimeZone zone;
        QString expected;
    };
    const QTimeZone plusOne(3600);
    const QTimeZone minusFive(-5 * 3600);
    const QDateTime lateEvening(QDate(2026, 3, 4), QTime(23, 59), plusOne);
    const std::vector<Case> cases = {
        {"lateEvening", lateEvening, plusOne, QStringLiteral("2026-03-04")},
        {"twoMinutesLater", lateEvening.addSecs(120), plusOne, QStringLiteral("2026-03-05")},
        {"sameInstantElsewhere", lateEvening.addSecs(120), minusFive, QStringLiteral("2026-03-04")},
        {"utcInstantInAZone", QDateTime(QDate(2025, 12, 31), QTime(23, 30), QTimeZone::utc()), plusOne,
         QStringLiteral("2026-01-01")},
        {"earlyYearIsPadded", QDateTime(QDate(999, 1, 2), QTime(12, 0), QTimeZone::utc()), QTimeZone::utc(),
         QStringLiteral("0999-01-02")},
        {"invalidDate", QDateTime(), plusOne, QString()},
    };
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));  // digits stay ASCII
    for (const Case& c : cases) {
        EXPECT_EQ(OutputDirectories::dateFolderName(c.when, c.zone), c.expected) << c.name;
    }
    QLocale::setDefault(previous);
}

TEST(OutputDirectoriesDayFolders, RecognisesRealCalendarDaysOnly) {
    struct Case {
        QString name;
        bool isDay;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("1999-12-31"), true},
        {QStringLiteral("2024-02-29"), true},
        {QStringLiteral("0001-01-01"), true},
        {QStringLiteral("1999-12-3"), false},
        {QStringLiteral("1999/12/31"), false},
        {QStringLiteral("\u0661\u0669\u0669\u0669-\u0661\u0662-\u0663\u0661"), false},  // Arabic-Indic digits
        {QStringLiteral("\uFF11999-12-31"), false},  // a full-width digit
        {QStringLiteral("0000-01-01"), false},
        {QStringLiteral("2021-04-31"), false},
        {QStringLiteral("2023-02-29"), false},
        {QStringLiteral("2024-13-01"), false},
        {QStringLiteral("2024-00-10"), false},
        {QStringLiteral("2024-05-00"), false},
        {QStringLiteral("2024-05-01-old"), false},
        {QStringLiteral("+024-05-01"), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutputDirectories::isDateFolderName(c.name), c.isDay) << c.name.toStdString();
    }
}

TEST(OutputDirectoriesDayFolders, OneFolderPerDayAndNoProbeLeftBehind) {
    test::TempDir dir;
    const QString base = dir.file(QStringLiteral("MOV"));
    const QTimeZone zone(3600);
    const QDateTime beforeMidnight(QDate(2026, 3, 4), QTime(23, 59), zone);
    const QDateTime afterMidnight(QDate(2026, 3, 5), QTime(0, 1), zone);

    EXPECT_EQ(OutputDirectories::datedMediaDirectory(base, false, beforeMidnight, zone), base);
    EXPECT_FALSE(QFileInfo::exists(base)) << "nothing is created with the setting off";

    EXPECT_EQ(OutputDirectories::datedMediaDirectory(base, true, beforeMidnight, zone), base + QStringLiteral("/2026-03-04"));
    EXPECT_EQ(OutputDirectories::datedMediaDirectory(base, true, afterMidnight, zone), base + QStringLiteral("/2026-03-05"));
    test::writeFile(base + QStringLiteral("/2026-03-05/clip.mov"), "x");
    EXPECT_EQ(OutputDirectories::datedMediaDirectory(base, true, afterMidnight.addSecs(60), zone),
              base + QStringLiteral("/2026-03-05"));
    EXPECT_EQ(entriesOf(base), (QStringList{QStringLiteral("2026-03-04"), QStringLiteral("2026-03-05")}));
    EXPECT_TRUE(entriesOf(base + QStringLiteral("/2026-03-04")).isEmpty());
    EXPECT_EQ(entriesOf(base + QStringLiteral("/2026-03-05")), QStringList{QStringLiteral("clip.mov")})
        << "the existing folder is reused as it is";
}

TEST(OutputDirectoriesDayFolders, AnyProblemGivesTheBase) {
    enum class Setup { regularFile, linkToFolder, danglingLink, readOnlyBase };
    struct Case {
        const char* name;
        Setup setup;
    };
    const std::vector<Case> cases = {
        {"regularFileWithTheName", Setup::regularFile},
        {"linkToAFolder", Setup::linkToFolder},
        {"danglingLink", Setup::danglingLink},
        {"readOnlyBase", Setup::readOnlyBase},
    };
    const QTimeZone zone = QTimeZone::utc();
    const QDateTime when(QDate(2026, 3, 4), QTime(12, 0), zone);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const QString base = dir.file(QStringLiteral("shots"));
        const QString day = base + QStringLiteral("/2026-03-04");
        const QString elsewhere = dir.file(QStringLiteral("elsewhere"));
        ASSERT_TRUE(QDir().mkpath(base));
        switch (c.setup) {
        case Setup::regularFile:
            test::writeFile(day, "not a folder");
            break;
        case Setup::linkToFolder:
            ASSERT_TRUE(QDir().mkpath(elsewhere));
            ASSERT_TRUE(QFile::link(elsewhere, day));
            break;
        case Setup::danglingLink:
            ASSERT_TRUE(QFile::link(elsewhere, day));
            break;
        case Setup::readOnlyBase:
            if (!makeReadOnly(base)) {
                continue;  // permission bits are not enforced for this user
            }
            break;
        }
        EXPECT_EQ(OutputDirectories::datedMediaDirectory(base, true, when, zone), base);
        if (c.setup == Setup::linkToFolder) {
            EXPECT_TRUE(entriesOf(elsewhere).isEmpty()) << "the link's target is never written";
        }
        if (c.setup == Setup::danglingLink) {
            EXPECT_FALSE(QFileInfo::exists(elsewhere)) << "the link's target is never created";
        }
        if (c.setup == Setup::readOnlyBase) {
            EXPECT_TRUE(entriesOf(base).isEmpty());
            QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
    }
}

TEST(OutputDirectoriesDayFolders, MediaFilesOfTheBaseAndItsDayFolders) {
    test::TempDir dir;
    const QString base = dir.file(QStringLiteral("Highlights"));
    const auto in = [&base](const char* relative) { return base + QLatin1Char('/') + QLatin1String(relative); };
    test::writeFileUnder(base, QStringLiteral("a.mov"), "a");
    test::writeFileUnder(base, QStringLiteral(".b.mov"), "b");
    test::writeFileUnder(base, QStringLiteral("2024-05-01/c.mov"), "c");
    test::writeFileUnder(base, QStringLiteral("2024-05-01/.hidden.mov"), "h");
    test::writeFileUnder(base, QStringLiteral("2024-05-01/deeper/e.mov"), "e");
    test::writeFileUnder(base, QStringLiteral("2024-05-01-old/d.mov"), "d");
    test::writeFileUnder(base, QStringLiteral(".2024-05-03/f.mov"), "f");
    test::writeFileUnder(dir.path(), QStringLiteral("outside/2024-05-02/g.mov"), "g");
    test::writeFileUnder(dir.path(), QStringLiteral("outside/h.mov"), "h");
    test::makeSymlinkUnder(base, QStringLiteral("2024-05-02"), dir.file(QStringLiteral("outside/2024-05-02")));
    test::makeSymlinkUnder(base, QStringLiteral("link.mov"), dir.file(QStringLiteral("outside/h.mov")));
    test::writeFileUnder(base, QStringLiteral("2023-01-01/z.mov"), "z");

    const QList<OutputDirectories::MediaFile> files = OutputDirectories::listMediaFiles(base);
    QStringList paths;
    for (const OutputDirectories::MediaFile& file : files) {
        paths << file.path;
        EXPECT_EQ(file.modified, QFileInfo(file.path).lastModified()) << file.path.toStdString();
    }
    EXPECT_EQ(paths, (QStringList{in("a.mov"), in("2023-01-01/z.mov"), in("2024-05-01/c.mov")}))
        << "the base's own files first, then each day folder's";

    EXPECT_TRUE(OutputDirectories::listMediaFiles(dir.file(QStringLiteral("missing"))).isEmpty());
}

}  // namespace
}  // namespace framewell
