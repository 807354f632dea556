#include "platform/codec/MovieReader.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace framewell;
using platform::MovieReader;
using platform::MovieReaderError;

namespace {

struct BadInput {
    const char* name;
    const char* content;  // written to the file "name"; nullptr writes nothing
};

// Files that are not movies, including lists that name other media: the
// reader must refuse them rather than read through them.
const BadInput kBadInputs[] = {
    {"missing.mp4", nullptr},
    {"folder.mov", nullptr},
    {"empty.mp4", ""},
    {"notes.mov", "not a movie at all\n"},
    {"list.ffconcat", "ffconcat version 1.0\nfile 'clip.mp4'\n"},
    {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nclip.mp4\n#EXT-X-ENDLIST\n"},
};

TEST(MovieReader, RefusesFilesThatAreNotMovies) {
    test::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("folder.mov"))));
    for (const BadInput& input : kBadInputs) {
        const QString path = dir.file(QString::fromLatin1(input.name));
        if (input.content != nullptr) {
            test::writeFile(path, QByteArray(input.content));
        }
        const auto reader = MovieReader::open(path);
        ASSERT_FALSE(reader.has_value()) << input.name;
        EXPECT_EQ(reader.error(), MovieReaderError::cannotOpen) << input.name;
    }
    EXPECT_EQ(MovieReader::open(QString()).error(), MovieReaderError::cannotOpen);
}

}  // namespace
