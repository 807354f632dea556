#include "platform/codec/MovieExporter.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace framewell;
using platform::MediaTime;
using platform::MovieExporter;
using platform::MovieExportError;

namespace {

const QByteArray kOldContent("the file that was here before");

// A failed export leaves the destination as it was and nothing else behind.
void expectUntouched(const test::TempDir& dir, const QString& destination, const char* what) {
    QFile file(destination);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << what;
    EXPECT_EQ(file.readAll(), kOldContent) << what;
    const QStringList left =
        QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(left, QStringList({QStringLiteral("notes.mov"), QStringLiteral("out.mp4")})) << what;
}

TEST(MovieExporter, RefusesSourcesThatAreNotMovies) {
    test::TempDir dir;
    const QString notMovie = dir.file(QStringLiteral("notes.mov"));
    test::writeFile(notMovie, "not a movie at all\n");
    const QString destination = dir.file(QStringLiteral("out.mp4"));
    test::writeFile(destination, kOldContent);
    const QString sources[] = {dir.file(QStringLiteral("missing.mov")), notMovie, dir.path()};
    for (const QString& source : sources) {
        MovieExporter exporter;
        const auto copied = exporter.copyRange(source, destination, MediaTime::zero(), MediaTime{1, 1});
        ASSERT_FALSE(copied.has_value());
        EXPECT_EQ(copied.error(), MovieExportError::cannotOpen) << source.toStdString();
        const auto encoded = exporter.reencode(source, destination, {}, 1'000'000);
        ASSERT_FALSE(encoded.has_value());
        EXPECT_EQ(encoded.error(), MovieExportError::cannotOpen) << source.toStdString();
        expectUntouched(dir, destination, "not a movie");
    }
}

TEST(MovieExporter, RefusesEmptyAndNegativeRanges) {
    test::TempDir dir;
    test::writeFile(dir.file(QStringLiteral("notes.mov")), "not a movie at all\n");
    const QString destination = dir.file(QStringLiteral("out.mp4"));
    test::writeFile(destination, kOldContent);
    struct Range {
        MediaTime start;
        MediaTime end;
    };
    const Range ranges[] = {
        {MediaTime{2, 1}, MediaTime{1, 1}},          // reversed
        {MediaTime{1, 1}, MediaTime{600, 600}},      // empty, across timescales
        {MediaTime{-1, 600}, MediaTime{1, 1}},       // before the start
        {MediaTime::invalid(), MediaTime{1, 1}},     // no start
        {MediaTime::zero(), MediaTime::invalid()},   // no end
    };
    for (const Range& range : ranges) {
        MovieExporter exporter;
        const auto copied =
            exporter.copyRange(dir.file(QStringLiteral("notes.mov")), destination, range.start, range.end);
        ASSERT_FALSE(copied.has_value());
        EXPECT_EQ(copied.error(), MovieExportError::invalidRange)
            << range.start.value << "/" << range.start.timescale << " " << range.end.value << "/" << range.end.timescale;
    }
    expectUntouched(dir, destination, "bad range");
}

TEST(MovieExporter, RefusesDestinationsThatAreNotMovieFiles) {
    test::TempDir dir;
    const char* names[] = {"out.m3u8", "out", "out.mkv", ""};
    for (const char* name : names) {
        MovieExporter exporter;
        const QString destination = *name != 0 ? dir.file(QString::fromLatin1(name)) : QString();
        EXPECT_EQ(exporter.copyRange(dir.file(QStringLiteral("a.mov")), destination, MediaTime::zero(),
                                     MediaTime{1, 1})
                      .error(),
                  MovieExportError::invalidArgument)
            << name;
        EXPECT_EQ(exporter.reencode(dir.file(QStringLiteral("a.mov")), destination, {}, 1'000'000).error(),
                  MovieExportError::invalidArgument)
            << name;
    }
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace
