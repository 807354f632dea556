// The engine's staging and replay folders: made only when used or at the
// application's start-up call, owned by the run that writes in them, and
// recovered only once that run is gone.

#include "capture/engine/PreviewSessionStore.h"

#include "EngineTestFixture.h"
#include "ReplayControlTestAccess.h"
#include "capture/recording/FinalizerTestSupport.h"
#include "platform/RunFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace framewell {
namespace {

class OutputStagingTest : public test::EngineTestFixture {
protected:
    QString defaultRoot() const { return temp.path() + QStringLiteral("/Movies/RavikFramewell"); }
    QString recoveredFolder() const { return defaultRoot() + QStringLiteral("/MOV/Recovered"); }
    QString privateFolder() const { return temp.path() + QStringLiteral("/private"); }

    // A run folder whose owner has ended, inside `parent`.
    static QString endedRun(const QString& parent) {
        auto run = platform::RunFolder::create(parent);
        EXPECT_TRUE(run.has_value());
        return run ? (*run)->path() : QString();
    }
    static void writeFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QStringList entries(const QString& folder) {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
};

TEST_F(OutputStagingTest, ConstructionTouchesNoOutputFolderAndTheStartUpCallMakesThem) {
    const QStringList before = entries(temp.path());
    makeStore();
    drain();
    EXPECT_EQ(entries(temp.path()), before) << "a copy that quits after construction leaves no trace";

    ReplayControlTestAccess::setPrivateTemp(*store, privateFolder());
    store->recoverLeftoverStagingFiles();
    drain();
    for (const char* name : {"MOV", "PNG", "Replay", "GIF", "Highlight"}) {
        EXPECT_TRUE(QFileInfo(defaultRoot() + QLatin1Char('/') + QLatin1String(name)).isDir()) << name;
    }
    EXPECT_FALSE(store->stagingRecoveryNotice().has_value());
}

// The notice names what was recovered, with a note of its own when files
// that do not read as movies were moved.
TEST_F(OutputStagingTest, RecoveryNoticeTellsMoviesAndUnreadableFilesApart) {
    struct Case {
        const char* name;
        int movies;
        int unreadable;
    };
    const Case cases[] = {{"movies", 2, 0}, {"unreadable", 0, 1}, {"both", 1, 2}, {"only empty files", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset();
        QDir(defaultRoot()).removeRecursively();
        makeStore();
        ReplayControlTestAccess::setPrivateTemp(*store, privateFolder());
        const QString run = endedRun(store->outputStagingDirectory());
        for (int i = 0; i < c.movies; ++i) {
            ASSERT_TRUE(test::writeTestMovie(run + QStringLiteral("/raw-movie%1.mov").arg(i), {.frames = 3}));
        }
        for (int i = 0; i < c.unreadable; ++i) {
            writeFile(run + QStringLiteral("/raw-cut%1.mp4").arg(i), QByteArray(28, 'f'));
        }
        writeFile(run + QStringLiteral("/raw-empty.mov"), {});

        store->recoverLeftoverStagingFiles();
        drain();

        EXPECT_FALSE(QFileInfo::exists(run));
        EXPECT_EQ(entries(recoveredFolder()).size(), c.movies + c.unreadable);
        QStringList parts;
        if (c.movies > 0) {
            parts << l10n.localized(QStringLiteral("recording.staging_recovered"),
                                    {QVariant(c.movies), QVariant(QStringLiteral("Recovered"))});
        }
        if (c.unreadable > 0) {
            parts << l10n.localized(QStringLiteral("recording.staging_recovered_unreadable"),
                                    {QVariant(c.unreadable), QVariant(QStringLiteral("Recovered"))});
        }
        if (parts.isEmpty()) {
            EXPECT_FALSE(store->stagingRecoveryNotice().has_value());
            continue;
        }
        ASSERT_TRUE(store->stagingRecoveryNotice().has_value());
        EXPECT_EQ(*store->stagingRecoveryNotice(), parts.join(QLatin1Char(' ')));
        EXPECT_FALSE(store->stagingRecoveryNotice()->contains(QStringLiteral("recording.")))
            << "the texts exist in the table";
        EXPECT_EQ(store->stagingRecoveryNotice()->contains(QStringLiteral("damaged")), c.unreadable > 0);
    }
}

// Two engines in one process stand for two copies of the application: the
// second one's start-up work never touches the first one's files, and they
// are recovered once the first is gone.
TEST_F(OutputStagingTest, ASecondCopyLeavesTheRunningCopysFilesAlone) {
    makeStore();
    ReplayControlTestAccess::setPrivateTemp(*store, privateFolder());
    const auto staged = store->rawStagingURL(QStringLiteral("clip.mov"));
    ASSERT_TRUE(staged.has_value());
    ASSERT_TRUE(test::writeTestMovie(*staged, {.frames = 3}));
    const QByteArray bytes = test::fileBytes(*staged);
    const QString segmentFolder = ReplayControlTestAccess::replayWorkingDirectory(*store).value_or(QString());
    ASSERT_FALSE(segmentFolder.isEmpty());
    writeFile(segmentFolder + QStringLiteral("/segment-1.mov"), "ring");
    // Where builds before the cache folder kept their segments.
    const QString legacySegment = privateFolder() + QStringLiteral("/RavikReplay/segment-OLD.mov");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(legacySegment).path()));
    writeFile(legacySegment, "old ring");

    auto second = harness.makeStore();
    ReplayControlTestAccess::setPrivateTemp(*second, privateFolder());
    second->recoverLeftoverStagingFiles();
    harness.drain(*second);
    EXPECT_EQ(test::fileBytes(*staged), bytes);
    EXPECT_TRUE(QFileInfo::exists(segmentFolder + QStringLiteral("/segment-1.mov")));
    EXPECT_FALSE(second->stagingRecoveryNotice().has_value());
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(legacySegment).path()));

    store.reset();  // the first copy ends
    second->recoverLeftoverStagingFiles();
    harness.drain(*second);
    EXPECT_FALSE(QFileInfo::exists(*staged));
    EXPECT_EQ(test::fileBytes(recoveredFolder() + QLatin1Char('/') + QFileInfo(*staged).fileName()), bytes);
    EXPECT_FALSE(QFileInfo::exists(segmentFolder)) << "ring segments of an ended run are scratch";
    EXPECT_TRUE(second->stagingRecoveryNotice().has_value());
}

}  // namespace
}  // namespace framewell
