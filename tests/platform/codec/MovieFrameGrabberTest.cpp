#include "platform/codec/MovieFrameGrabber.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

#include <limits>

using namespace framewell;
using platform::MovieFrameError;
using platform::MovieFrameGrabber;

namespace {

struct BadInput {
    const char* name;
    const char* content;  // written to the file "name"; nullptr writes nothing
};

TEST(MovieFrameGrabber, RefusesFilesThatAreNotMovies) {
    test::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("folder.mp4"))));
    const BadInput cases[] = {
        {"missing.mp4", nullptr},
        {"folder.mp4", nullptr},
        {"empty.mp4", ""},
        {"notes.mov", "not a movie at all\n"},
        // Lists that name other media: the grabber must not read through them.
        {"list.ffconcat", "ffconcat version 1.0\nfile 'clip.mp4'\n"},
        {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nclip.mp4\n#EXT-X-ENDLIST\n"},
        {"list.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                    "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n"},
    };
    for (const BadInput& input : cases) {
        const QString path = dir.file(QString::fromLatin1(input.name));
        if (input.content != nullptr) {
            test::writeFile(path, QByteArray(input.content));
        }
        const auto still = MovieFrameGrabber::grab(path, 0.5, QSize(160, 100));
        ASSERT_FALSE(still.has_value()) << input.name;
        EXPECT_EQ(still.error(), MovieFrameError::cannotOpen) << input.name;
    }
}

TEST(MovieFrameGrabber, RejectsMeaninglessRequestsBeforeTouchingTheFile) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        QString path;
        double at;
        QSize maxSize;
    } cases[] = {
        {QStringLiteral("/nonexistent/clip.mp4"), -0.5, QSize(160, 100)},
        {QStringLiteral("/nonexistent/clip.mp4"), nan, QSize(160, 100)},
        {QStringLiteral("/nonexistent/clip.mp4"), infinity, QSize(160, 100)},
        {QStringLiteral("/nonexistent/clip.mp4"), 0.5, QSize(0, 100)},
        {QStringLiteral("/nonexistent/clip.mp4"), 0.5, QSize(160, -1)},
        {QString(), 0.5, QSize(160, 100)},
    };
    for (const auto& request : cases) {
        const auto still = MovieFrameGrabber::grab(request.path, request.at, request.maxSize);
        ASSERT_FALSE(still.has_value());
        EXPECT_EQ(still.error(), MovieFrameError::invalidArgument) << request.at << " " << request.maxSize.width()
                                                                     << "x" << request.maxSize.height();
    }
}

TEST(MovieFrameGrabber, FitsInsideTheBoundKeepingAspectWithoutEnlarging) {
    const struct {
        QSize display;
        QSize bound;
        QSize expected;
    } cases[] = {
        {QSize(640, 360), QSize(160, 100), QSize(160, 90)},     // width binds
        {QSize(360, 640), QSize(160, 100), QSize(56, 100)},     // height binds (56.25 rounds down)
        {QSize(3840, 2160), QSize(160, 100), QSize(160, 90)},
        {QSize(1440, 1080), QSize(160, 100), QSize(133, 100)},  // 133.3
        {QSize(100, 50), QSize(160, 100), QSize(100, 50)},      // smaller than the bound: untouched
        {QSize(160, 100), QSize(160, 100), QSize(160, 100)},
        {QSize(10000, 1), QSize(160, 100), QSize(160, 1)},      // never collapses to nothing
        {QSize(1, 10000), QSize(160, 100), QSize(1, 100)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MovieFrameGrabber::fittedSize(c.display, c.bound), c.expected)
            << c.display.width() << "x" << c.display.height();
    }
}

}  // namespace
