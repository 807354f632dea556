#include "capture/recording/OutputPublication.h"

#include "capture/recording/FinalizerTestSupport.h"
#include "platform/RunFolder.h"
#include "support/TempDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

using namespace framewell;
using Code = LUTOutputFinalizationError::Code;
using FileResult = OutputPublication::FileResult;

namespace {

FileResult failing(const QString& path, int error = EIO) {
    return std::unexpected(platform::FileError{platform::FileError::Code::ioError, path, error});
}

// Every name in `folder`, hidden ones included.
QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class OutputPublicationTest : public ::testing::Test {
protected:
    void SetUp() override {
        staging_ = dir_.file(QStringLiteral("OutputStaging"));
        ASSERT_TRUE(QDir().mkpath(staging_));
        raw_ = staging_ + QStringLiteral("/raw-1.mov");
        processed_ = staging_ + QStringLiteral("/raw-1_processed-X.mov");
        ASSERT_TRUE(test::writeTestMovie(raw_, {.frames = 4, .audio = true, .luma = 60}));
        ASSERT_TRUE(test::writeTestMovie(processed_, {.frames = 5, .audio = true, .luma = 200}));
        rawBytes_ = test::fileBytes(raw_);
        processedBytes_ = test::fileBytes(processed_);
    }

    test::TempDir dir_;
    test::TestLog log_{dir_.file(QStringLiteral("test.log"))};
    QString staging_;
    QString raw_;
    QString processed_;
    QByteArray rawBytes_;
    QByteArray processedBytes_;
};

// Publication beside the raw file, neutral and processed, for each way it can
// end: where the content lands, what is kept, and that nothing half-made is
// left in either folder.
TEST_F(OutputPublicationTest, SeparatePublicationOutcomes) {
    enum class Expect { publishedAtDestination, publishedNumbered, failedRawKept };
    struct Case {
        const char* name;
        const char* destination;  // relative to the test folder
        std::function<void(const QString& destination)> prepare;
        std::function<void(OutputPublication::FileSystem&, const QString& raw)> inject;
        Expect expect;
        const char* expectedName;  // the published file's name
        const char* warning;       // a "W" line that must appear
    };
    const QString takenContent = QStringLiteral("someone else's file");
    const auto occupy = [&](const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(takenContent.toUtf8());
    };
    const Case cases[] = {
        {"folder chain created", "MOV/2026-12-17/deep/clip.mov", {}, {}, Expect::publishedAtDestination, "clip.mov",
         nullptr},
        {"destination taken", "MOV/clip.mov", [&](const QString& d) { occupy(d); }, {}, Expect::publishedNumbered,
         "clip 2.mov", nullptr},
        {"two numbered names taken", "MOV/clip.mov",
         [&](const QString& d) {
             occupy(d);
             occupy(OutputPublication::numberedName(d, 2));
         },
         {}, Expect::publishedNumbered, "clip 3.mov", nullptr},
        {"no hard links: copied", "MOV/clip.mov", {},
         [](OutputPublication::FileSystem& fs, const QString&) {
             fs.hardLink = [](const QString& from, const QString&) { return failing(from, EXDEV); };
         },
         Expect::publishedAtDestination, "clip.mov", nullptr},
        {"raw removal fails", "MOV/clip.mov", {},
         [](OutputPublication::FileSystem& fs, const QString& raw) {
             fs.removeFile = [raw, real = fs.removeFile](const QString& path) {
                 return path == raw ? failing(path, EACCES) : real(path);
             };
         },
         Expect::publishedAtDestination, "clip.mov", "could not remove private raw staging file: "},
        {"final rename fails", "MOV/clip.mov", {},
         [](OutputPublication::FileSystem& fs, const QString&) {
             fs.renameNoReplace = [](const QString& from, const QString&) { return failing(from); };
         },
         Expect::failedRawKept, nullptr, nullptr},
        {"folder flush fails", "MOV/clip.mov", {},
         [](OutputPublication::FileSystem& fs, const QString&) {
             fs.syncFolder = [](const QString& folder) { return failing(folder); };
         },
         Expect::failedRawKept, nullptr, nullptr},
    };

    int round = 0;
    for (const Case& c : cases) {
        for (const bool neutral : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (neutral ? " (neutral)" : " (processed)"));
            // Fresh files for every round.
            const QString raw = staging_ + QStringLiteral("/raw-r%1.mov").arg(round);
            const QString processed = staging_ + QStringLiteral("/raw-r%1_processed-X.mov").arg(round);
            ASSERT_TRUE(QFile::copy(raw_, raw));
            ASSERT_TRUE(QFile::copy(processed_, processed));
            const QString root = dir_.file(QStringLiteral("round%1").arg(round++));
            const QString destination = root + QLatin1Char('/') + QLatin1String(c.destination);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(destination).absolutePath()) || !c.prepare);
            if (c.prepare) {
                c.prepare(destination);
            }
            OutputPublication::FileSystem fs = OutputPublication::FileSystem::real();
            if (c.inject) {
                c.inject(fs, raw);
            }
            const OutputPublication publication(log_.logger(), fs);
            const auto result = neutral ? publication.publishNeutralOutput(raw, destination)
                                        : publication.publishProcessedOutput(processed, raw, destination, true);
            const QString folder = QFileInfo(destination).absolutePath();
            const QByteArray expectedContent = neutral ? rawBytes_ : processedBytes_;

            if (c.expect == Expect::failedRawKept) {
                ASSERT_FALSE(result.has_value());
                EXPECT_EQ(result.error().code(), Code::replacementFailed);
                EXPECT_EQ(test::fileBytes(raw), rawBytes_);
                EXPECT_FALSE(QFileInfo::exists(destination));
                EXPECT_TRUE(namesIn(folder).isEmpty()) << namesIn(folder).join(u',').toStdString();
                EXPECT_NE(QFileInfo::exists(processed), !neutral) << "a failed processed publication removes it";
                // The log names files, never the user's folders.
                const QStringList errors = log_.linesContaining(QStringLiteral("atomic publication failed | "));
                ASSERT_FALSE(errors.isEmpty());
                EXPECT_FALSE(errors.last().contains(root));
                continue;
            }
            ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
            EXPECT_EQ(QFileInfo(*result).fileName(), QLatin1String(c.expectedName));
            EXPECT_EQ(QFileInfo(*result).absolutePath(), folder);
            EXPECT_EQ(test::fileBytes(*result), expectedContent);
            if (c.expect == Expect::publishedNumbered) {
                EXPECT_EQ(test::fileBytes(destination), takenContent.toUtf8()) << "the taken name was replaced";
            }
            // No hidden partial stays beside the published file.
            for (const QString& name : namesIn(folder)) {
                EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
            }
            EXPECT_NE(QFileInfo::exists(processed), !neutral);
            if (c.warning != nullptr) {
                EXPECT_TRUE(QFileInfo::exists(raw));
                const QString prefix = neutral ? QStringLiteral("W Output finalizer: published neutral output but ")
                                               : QStringLiteral("W Output finalizer: published output but ");
                EXPECT_FALSE(log_.linesContaining(prefix).filter(QLatin1String(c.warning)).isEmpty());
            } else {
                EXPECT_FALSE(QFileInfo::exists(raw));
            }
        }
    }
    EXPECT_EQ(log_.linesContaining(QStringLiteral("I Output finalizer: neutral raw validated and published \u2713"))
                  .size(),
              5);
    EXPECT_EQ(log_.linesContaining(QStringLiteral("I Output finalizer: export validated and published \u2713")).size(),
              5);
}

TEST_F(OutputPublicationTest, NeutralRawWithoutVideoIsRefusedUntouched) {
    const QString broken = staging_ + QStringLiteral("/raw-broken.mov");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a movie");
    file.close();
    const QString destination = dir_.file(QStringLiteral("MOV/clip.mov"));
    const auto result = OutputPublication(log_.logger()).publishNeutralOutput(broken, destination);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), Code::noVideoTrack);
    EXPECT_TRUE(QFileInfo::exists(broken));
    EXPECT_FALSE(QFileInfo::exists(dir_.file(QStringLiteral("MOV"))));
    EXPECT_EQ(log_.linesContaining(QStringLiteral("E Output finalizer: neutral raw has no video track")).size(), 1);
}

TEST_F(OutputPublicationTest, ValidationNeedsVideoAndTheRawFilesAudio) {
    const QString silent = staging_ + QStringLiteral("/raw-1_processed-silent.mov");
    ASSERT_TRUE(test::writeTestMovie(silent, {.frames = 3, .audio = false}));
    const QString destination = dir_.file(QStringLiteral("MOV/clip.mov"));
    struct Case {
        const char* name;
        QString processed;
        bool hadAudio;
        bool valid;
    };
    const QString garbage = staging_ + QStringLiteral("/raw-1_processed-garbage.mov");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    const Case cases[] = {
        {"unreadable", garbage, false, false},
        {"audio lost", silent, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result =
            OutputPublication(log_.logger()).publishProcessedOutput(c.processed, raw_, destination, c.hadAudio);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().code(), Code::validationFailed);
        EXPECT_FALSE(QFileInfo::exists(c.processed));
        EXPECT_EQ(test::fileBytes(raw_), rawBytes_);
        EXPECT_FALSE(QFileInfo::exists(destination));
    }
    // Video alone validates when the raw file had no audio.
    ASSERT_TRUE(test::writeTestMovie(silent, {.frames = 3, .audio = false}));
    const auto result = OutputPublication(log_.logger()).publishProcessedOutput(silent, raw_, destination, false);
    ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
    EXPECT_EQ(*result, destination);
}

// Finalising in place: the same file named two ways counts as in place; the
// swap keeps the raw path whole, and every failure brings the old content
// back (or, when even that fails, leaves it under the hidden backup name).
TEST_F(OutputPublicationTest, InPlaceReplacementAndRecovery) {
    enum class Expect { replaced, restored, leftInBackup };
    struct Case {
        const char* name;
        std::function<void(OutputPublication::FileSystem&)> inject;
        Expect expect;
    };
    const auto noLinks = [](OutputPublication::FileSystem& fs) {
        fs.hardLink = [](const QString& from, const QString&) { return failing(from, EPERM); };
    };
    const Case cases[] = {
        {"linked backup", {}, Expect::replaced},
        {"moved-aside backup", noLinks, Expect::replaced},
        {"swap fails after the raw file was moved aside",
         [&](OutputPublication::FileSystem& fs) {
             noLinks(fs);
             fs.renameNoReplace = [real = fs.renameNoReplace](const QString& from, const QString& to) {
                 return from.contains(QLatin1String("_processed-")) ? failing(from) : real(from, to);
             };
         },
         Expect::restored},
        {"folder flush fails after the swap",
         [](OutputPublication::FileSystem& fs) {
             fs.syncFolder = [](const QString& folder) { return failing(folder); };
         },
         Expect::restored},
        {"recovery fails too",
         [&](OutputPublication::FileSystem& fs) {
             noLinks(fs);
             fs.renameNoReplace = [real = fs.renameNoReplace](const QString& from, const QString& to) {
                 return from.contains(QLatin1String("_processed-")) || from.contains(QLatin1String(".raw-"))
                            ? failing(from)
                            : real(from, to);
             };
         },
         Expect::leftInBackup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::writeTestMovie(raw_, {.frames = 4, .audio = true, .luma = 60}));
        ASSERT_TRUE(test::writeTestMovie(processed_, {.frames = 5, .audio = true, .luma = 200}));
        const QByteArray oldContent = test::fileBytes(raw_);
        const QByteArray newContent = test::fileBytes(processed_);
        OutputPublication::FileSystem fs = OutputPublication::FileSystem::real();
        if (c.inject) {
            c.inject(fs);
        }
        const QString sameFile = staging_ + QStringLiteral("/./raw-1.mov");
        const auto result = OutputPublication(log_.logger(), fs).publishProcessedOutput(processed_, raw_, sameFile, true);
        const QStringList backups = namesIn(staging_).filter(QStringLiteral(".raw-"));
        EXPECT_FALSE(QFileInfo::exists(processed_));
        switch (c.expect) {
        case Expect::replaced:
            ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
            EXPECT_EQ(*result, sameFile);
            EXPECT_EQ(test::fileBytes(raw_), newContent);
            EXPECT_TRUE(backups.isEmpty());
            break;
        case Expect::restored:
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().code(), Code::replacementFailed);
            EXPECT_EQ(test::fileBytes(raw_), oldContent);
            EXPECT_TRUE(backups.isEmpty()) << backups.join(u',').toStdString();
            break;
        case Expect::leftInBackup:
            ASSERT_FALSE(result.has_value());
            EXPECT_FALSE(QFileInfo::exists(raw_));
            ASSERT_EQ(backups.size(), 1);
            EXPECT_TRUE(backups.front().startsWith(QStringLiteral(".raw-1.mov.raw-")));
            EXPECT_EQ(test::fileBytes(staging_ + QLatin1Char('/') + backups.front()), oldContent);
            EXPECT_EQ(log_.linesContaining(QStringLiteral("E Output finalizer: raw backup recovery failed | ")).size(),
                      1);
            QFile::rename(staging_ + QLatin1Char('/') + backups.front(), raw_);
            break;
        }
    }
}

TEST_F(OutputPublicationTest, OneFileNamedTwoWaysIsReplacedInPlace) {
    const QString linkedFolder = dir_.file(QStringLiteral("linked"));
    ASSERT_TRUE(QFile::link(staging_, linkedFolder));
    for (const QString& sameFile : {staging_ + QStringLiteral("/../OutputStaging/raw-1.mov"),
                                    linkedFolder + QStringLiteral("/raw-1.mov")}) {
        SCOPED_TRACE(sameFile.toStdString());
        ASSERT_TRUE(test::writeTestMovie(processed_, {.frames = 5, .audio = true, .luma = 200}));
        const QByteArray newContent = test::fileBytes(processed_);
        const auto result = OutputPublication(log_.logger()).publishProcessedOutput(processed_, raw_, sameFile, true);
        ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
        EXPECT_EQ(test::fileBytes(raw_), newContent);
        EXPECT_EQ(namesIn(staging_), QStringList{QStringLiteral("raw-1.mov")});
    }
}

TEST_F(OutputPublicationTest, StagingNamesAreFreshAndHidden) {
    const QString destination = dir_.file(QStringLiteral("MOV/clip.mov"));
    const QString partial = OutputPublication::partialStagingPath(destination);
    EXPECT_TRUE(QFileInfo(partial).fileName().startsWith(QStringLiteral(".clip.mov.partial-")));
    EXPECT_EQ(QFileInfo(partial).absolutePath(), QFileInfo(destination).absolutePath());
    const QString uuid = QFileInfo(partial).fileName().section(QStringLiteral(".partial-"), 1);
    EXPECT_EQ(uuid.size(), 36);
    EXPECT_EQ(uuid, uuid.toUpper());
    EXPECT_NE(partial, OutputPublication::partialStagingPath(destination));
    const QString processed = OutputPublication::processedStagingPath(raw_);
    EXPECT_TRUE(QFileInfo(processed).fileName().startsWith(QStringLiteral("raw-1_processed-")));
    EXPECT_TRUE(processed.endsWith(QStringLiteral(".mov")));
    EXPECT_TRUE(QFileInfo(OutputPublication::rawBackupPath(raw_)).fileName().startsWith(QStringLiteral(".raw-1.mov.raw-")));
    EXPECT_EQ(QFileInfo(OutputPublication::numberedName(destination, 2)).fileName(), QStringLiteral("clip 2.mov"));
}

// Where each staging file lives decides whether the sweep may touch it at
// all; what it holds decides where it goes. Nothing non-empty is deleted, and
// age never matters.
TEST_F(OutputPublicationTest, SweepMovesOnlyFilesWhoseOwnerIsGone) {
    enum class Place { loose, endedRun, liveRun };
    enum class Content { movie, garbage, empty, other };
    enum class Outcome { recovered, movedUnreadable, removed, untouched };
    struct Case {
        const char* name;
        Place place;
        Content content;
        Outcome outcome;
        const char* recoveredName;  // for the two moving outcomes
    };
    const Case cases[] = {
        // raw-1.mov is the fixture's movie, loose; a file of that name was recovered before.
        {"raw-1.mov", Place::loose, Content::movie, Outcome::recovered, "raw-1 2.mov"},
        {"raw-garbage.mov", Place::loose, Content::garbage, Outcome::movedUnreadable, "raw-garbage.mov"},
        {"raw-empty.mov", Place::loose, Content::empty, Outcome::removed, nullptr},
        {".clip.mov.partial-ABC", Place::loose, Content::movie, Outcome::recovered, "clip.mov.partial-ABC"},
        {".raw-3.mov.raw-DEF", Place::loose, Content::movie, Outcome::recovered, "raw-3.mov"},
        {"notes.txt", Place::loose, Content::other, Outcome::untouched, nullptr},
        {"raw-A.mov", Place::endedRun, Content::movie, Outcome::recovered, "raw-A.mov"},
        {"raw-B.mp4", Place::endedRun, Content::garbage, Outcome::movedUnreadable, "raw-B.mp4"},
        {"raw-C.mov", Place::endedRun, Content::empty, Outcome::removed, nullptr},
        {"raw-A_processed-X.mov", Place::endedRun, Content::movie, Outcome::recovered, "raw-A_processed-X.mov"},
        {"scratch.bin", Place::endedRun, Content::other, Outcome::movedUnreadable, "scratch.bin"},
        {"raw-L.mov", Place::liveRun, Content::movie, Outcome::untouched, nullptr},
        {"raw-M.mov", Place::liveRun, Content::garbage, Outcome::untouched, nullptr},
        {"raw-N.mov", Place::liveRun, Content::empty, Outcome::untouched, nullptr},
    };

    const QString recovered = dir_.file(QStringLiteral("MOV/Recovered"));
    ASSERT_TRUE(QDir().mkpath(recovered));
    ASSERT_TRUE(QFile::copy(processed_, recovered + QStringLiteral("/raw-1.mov")));
    const QByteArray earlierRecovery = test::fileBytes(recovered + QStringLiteral("/raw-1.mov"));
    QFile::remove(processed_);

    auto live = platform::RunFolder::create(staging_);
    ASSERT_TRUE(live.has_value());
    QString endedRun;
    {
        auto ended = platform::RunFolder::create(staging_);
        ASSERT_TRUE(ended.has_value());
        endedRun = (*ended)->path();
    }  // its owner ends: the lock goes, the folder stays
    const auto folderOf = [&](Place place) {
        return place == Place::loose ? staging_ : place == Place::endedRun ? endedRun : (*live)->path();
    };
    QByteArray garbage(2048, 'g');
    garbage[0] = 0;
    const QByteArray other("keep me");
    const auto bytesOf = [&](Content content) {
        switch (content) {
        case Content::movie: return rawBytes_;
        case Content::garbage: return garbage;
        case Content::empty: return QByteArray();
        case Content::other: return other;
        }
        return QByteArray();
    };
    const QDateTime longAgo = QDateTime::currentDateTime().addDays(-30);
    for (const Case& c : cases) {
        QFile file(folderOf(c.place) + QLatin1Char('/') + QLatin1String(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytesOf(c.content));
        ASSERT_TRUE(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }

    const auto result = OutputPublication::sweepLeftoverStagingFiles(staging_, recovered, log_.logger());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString original = folderOf(c.place) + QLatin1Char('/') + QLatin1String(c.name);
        switch (c.outcome) {
        case Outcome::recovered:
        case Outcome::movedUnreadable: {
            const QString target = recovered + QLatin1Char('/') + QLatin1String(c.recoveredName);
            EXPECT_FALSE(QFileInfo::exists(original));
            EXPECT_EQ(test::fileBytes(target), bytesOf(c.content)) << "moved unchanged";
            const QStringList& list = c.outcome == Outcome::recovered ? result.recovered : result.unreadable;
            EXPECT_TRUE(list.contains(target));
            break;
        }
        case Outcome::removed:
            EXPECT_FALSE(QFileInfo::exists(original));
            EXPECT_TRUE(result.removed.contains(QLatin1String(c.name)));
            break;
        case Outcome::untouched:
            EXPECT_EQ(test::fileBytes(original), bytesOf(c.content));
            break;
        }
    }
    EXPECT_EQ(result.recovered.size() + result.unreadable.size() + result.removed.size(),
              std::count_if(std::begin(cases), std::end(cases),
                            [](const Case& c) { return c.outcome != Outcome::untouched; }));
    EXPECT_TRUE(result.failed.isEmpty());
    EXPECT_EQ(test::fileBytes(recovered + QStringLiteral("/raw-1.mov")), earlierRecovery);
    EXPECT_FALSE(QFileInfo::exists(endedRun)) << "the emptied run folder goes";
    EXPECT_TRUE(QFileInfo::exists((*live)->path() + QStringLiteral("/owner.lock")));
    // Log lines name files only.
    for (const QString& line : log_.linesContaining(QStringLiteral("Output staging sweep"))) {
        EXPECT_FALSE(line.contains(dir_.path())) << line.toStdString();
    }
    // A second sweep finds nothing more to do; once the live owner ends, its
    // files are recovered like any other.
    const auto again = OutputPublication::sweepLeftoverStagingFiles(staging_, recovered, log_.logger());
    EXPECT_TRUE(again.recovered.isEmpty() && again.unreadable.isEmpty() && again.removed.isEmpty() &&
                again.failed.isEmpty());
    const QString liveRun = (*live)->path();
    live->reset();
    const auto afterOwner = OutputPublication::sweepLeftoverStagingFiles(staging_, recovered, log_.logger());
    EXPECT_EQ(afterOwner.recovered.size(), 1);
    EXPECT_EQ(afterOwner.unreadable.size(), 1);
    EXPECT_EQ(afterOwner.removed, QStringList{QStringLiteral("raw-N.mov")});
    EXPECT_FALSE(QFileInfo::exists(liveRun));
}

}  // namespace
