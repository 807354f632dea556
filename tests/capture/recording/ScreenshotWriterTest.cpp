#include "capture/recording/ScreenshotWriter.h"

#include "capture/recording/FinalizerTestSupport.h"
#include "capture/recording/LookFrameRenderer.h"
#include "platform/SerialQueue.h"
#include "support/CanonicalLooks.h"
#include "support/SolidFrames.h"
#include "support/ScriptedComputeDevice.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace framewell {
namespace {

using platform::PixelBuffer;
using platform::PixelFormat;

using test::bgraFrame;
using test::nv12Frame;

bool near(QRgb actual, QRgb expected, int tolerance) {
    return std::abs(qRed(actual) - qRed(expected)) <= tolerance &&
           std::abs(qGreen(actual) - qGreen(expected)) <= tolerance &&
           std::abs(qBlue(actual) - qBlue(expected)) <= tolerance;
}

std::string describe(QRgb colour) {
    return QString::asprintf("(%d, %d, %d)", qRed(colour), qGreen(colour), qBlue(colour)).toStdString();
}

// Every name in `folder`, hidden ones included.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

constexpr QRgb grey = qRgb(128, 128, 128);  // NV12 Y=126, neutral chroma
constexpr QRgb blue = qRgb(20, 40, 220);
constexpr QRgb red = qRgb(255, 0, 0);  // what the test look turns everything into

// A look that paints every colour pure red, so its pass is plain to see.
LUTCanonical redLook() {
    return test::canonicalLook(16, [](float, float, float) { return LUTCanonical::Color{1, 0, 0}; });
}

class ScreenshotWriterTest : public ::testing::Test {
protected:

    ScreenshotWriter::Request request(OutputFrameSource source = OutputFrameSource::raw) const {
        ScreenshotWriter::Request r;
        r.latestFrame = nv12Frame(64, 48, 126, 128, 128);
        r.source = source;
        r.look = LUTOutputSelection{redLook(), 1.0F};
        r.folder = folder;
        r.noPictureText = QStringLiteral("no picture");
        r.encodeFailedText = QStringLiteral("cannot encode");
        return r;
    }

    // Runs one screenshot to its end.
    ScreenshotWriter::Result take(ScreenshotWriter::Request r) {
        std::optional<ScreenshotWriter::Result> result;
        std::mutex lock;
        writer.capture(std::move(r), [&](ScreenshotWriter::Result answer) {
            std::lock_guard guard(lock);
            EXPECT_FALSE(result.has_value()) << "completion called twice";
            result = std::move(answer);
        });
        writer.queue().sync([] {});
        std::lock_guard guard(lock);
        EXPECT_TRUE(result.has_value()) << "completion not called";
        return result.value_or(std::unexpected(CaptureEngineError{}));
    }

    QStringList reportedActions() {
        std::lock_guard guard(reportLock);
        return actions;
    }

    test::TempDir temp;
    QString folder = temp.file(QStringLiteral("Screenshots/Nested"));
    test::TestLog log{temp.file(QStringLiteral("app.log"))};
    std::mutex reportLock;
    QStringList actions;
    test::ScriptedComputeDevice device;
    ScreenshotWriter writer{log.logger(),
                            std::make_shared<const LookFrameRenderer>(
                                LookFrameRenderer::Services{device.device(), nullptr, nullptr}),
                            [this](const QString& action) {
                                std::lock_guard guard(reportLock);
                                actions << action;
                            },
                            [] { return QDateTime(QDate(2026, 3, 14), QTime(10, 20, 30)); }};
};

TEST_F(ScreenshotWriterTest, ChoosesPictureAndLookAndWritesIt) {
    struct Case {
        const char* name;
        OutputFrameSource source;
        std::shared_ptr<PixelBuffer> still;
        bool stillStyled;
        ScreenshotImageFormat format;
        const char* logLine;
        const char* fileName;
        QRgb colour;
        int tolerance;
    };
    const std::vector<Case> cases{
        {"raw output takes the captured frame without look", OutputFrameSource::raw, nullptr, false,
         ScreenshotImageFormat::png, "I [Screenshot] source=raw styledInChain=false format=png",
         "RV-Screenshot-20260314-102030.png", grey, 2},
        {"a styled still is saved as it is", OutputFrameSource::processed, bgraFrame(64, 48, blue), true,
         ScreenshotImageFormat::png, "I [Screenshot] source=processed styledInChain=true format=png",
         "RV-Screenshot-20260314-102030.png", blue, 0},
        {"an unstyled still gets the look", OutputFrameSource::processed, bgraFrame(64, 48, blue), false,
         ScreenshotImageFormat::png, "I [Screenshot] source=processed styledInChain=false format=png",
         "RV-Screenshot-20260314-102030.png", red, 3},
        {"without a still the captured frame gets the look", OutputFrameSource::matchPreview, nullptr, false,
         ScreenshotImageFormat::png, "I [Screenshot] source=raw_fallback styledInChain=false format=png",
         "RV-Screenshot-20260314-102030.png", red, 3},
        {"JPEG files end in .jpg", OutputFrameSource::raw, nullptr, false, ScreenshotImageFormat::jpeg,
         "I [Screenshot] source=raw styledInChain=false format=jpeg", "RV-Screenshot-20260314-102030.jpg", grey, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folder).removeRecursively();
        ScreenshotWriter::Request r = request(c.source);
        r.still = c.still;
        r.stillIncludesColorStyle = c.stillStyled;
        r.format = c.format;
        const QStringList before = log.lines();
        const ScreenshotWriter::Result result = take(std::move(r));

        ASSERT_TRUE(result.has_value()) << result.error().localizedDescription.toStdString();
        EXPECT_EQ(*result, QDir(folder).filePath(QString::fromLatin1(c.fileName)));
        EXPECT_EQ(entries(folder), QStringList{QString::fromLatin1(c.fileName)}) << "no partial file left behind";
        const QStringList added = log.lines().mid(before.size());
        EXPECT_EQ(added, QStringList{QString::fromLatin1(c.logLine)});

        const QImage saved(*result);
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.size(), QSize(64, 48));
        const QRgb centre = saved.pixel(32, 24);
        EXPECT_TRUE(near(centre, c.colour, c.tolerance))
            << "got " << describe(centre) << ", expected " << describe(c.colour);
    }
    EXPECT_EQ(reportedActions(), QStringList(5, QStringLiteral("completed")));
}

TEST_F(ScreenshotWriterTest, WithoutAnyPictureFailsAtOnceAndWritesNothing) {
    ScreenshotWriter::Request r = request(OutputFrameSource::processed);
    r.latestFrame = nullptr;
    r.still = PixelBuffer::make(PixelFormat::p010, 64, 48);  // a still that cannot be rendered counts as none
    std::optional<ScreenshotWriter::Result> result;
    writer.capture(std::move(r), [&](ScreenshotWriter::Result answer) { result = std::move(answer); });

    ASSERT_TRUE(result.has_value()) << "completes on the caller's thread";
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().errorDomain, QStringLiteral("RavikFramewell"));
    EXPECT_EQ(result->error().code, 14);
    EXPECT_EQ(result->error().localizedDescription, QStringLiteral("no picture"));
    writer.queue().sync([] {});
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(reportedActions(), QStringList{QStringLiteral("failed")});
}

TEST_F(ScreenshotWriterTest, FailuresLogAndReportWithoutWriting) {
    QFile blocker(temp.file(QStringLiteral("blocker")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        const char* name;
        QString folder;
        bool deviceFails;
        QString domain;
        int code;  // -1: the platform's own
        QString description;
    };
    const std::vector<Case> cases{
        {"a folder that cannot be created", temp.file(QStringLiteral("blocker/Screenshots")), false,
         QStringLiteral("NSPOSIXErrorDomain"), -1, QString()},
        {"a look the device fails to render", folder, true, QStringLiteral("RavikFramewell.LUT"), 1,
         QStringLiteral("LUT screenshot processing failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenshotWriter::Request r = request(OutputFrameSource::processed);
        r.folder = c.folder;
        r.look = LUTOutputSelection{redLook(), 0.5F};
        if (c.deviceFails) {
            device.failNext(1000);
        }
        const QStringList before = log.lines();
        const ScreenshotWriter::Result result = take(std::move(r));

        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().errorDomain, c.domain);
        if (c.code >= 0) {
            EXPECT_EQ(result.error().code, c.code);
            EXPECT_EQ(result.error().localizedDescription, c.description);
        } else {
            EXPECT_NE(result.error().code, 0);
        }
        const QStringList added = log.lines().mid(before.size());
        ASSERT_EQ(added.size(), 2);
        EXPECT_EQ(added[1], QStringLiteral("E Screenshot save failed | ") + result.error().localizedDescription);
        EXPECT_FALSE(added[1].contains(temp.path())) << "the user's full path stays out of the log";
        EXPECT_TRUE(entries(folder).isEmpty());
    }
    EXPECT_EQ(reportedActions(), QStringList(2, QStringLiteral("failed")));
}

TEST_F(ScreenshotWriterTest, ScreenshotsWithinOneSecondNeverReplaceEachOther) {
    std::vector<QByteArray> written;
    const std::vector<QRgb> colours{qRgb(200, 10, 10), qRgb(10, 200, 10), qRgb(10, 10, 200)};
    QStringList paths;
    for (QRgb colour : colours) {
        ScreenshotWriter::Request r = request(OutputFrameSource::raw);
        r.latestFrame = bgraFrame(32, 16, colour);
        const ScreenshotWriter::Result result = take(std::move(r));
        ASSERT_TRUE(result.has_value());
        paths << QFileInfo(*result).fileName();
        written.push_back(test::fileBytes(*result));
    }
    EXPECT_EQ(paths, (QStringList{QStringLiteral("RV-Screenshot-20260314-102030.png"),
                                  QStringLiteral("RV-Screenshot-20260314-102030 2.png"),
                                  QStringLiteral("RV-Screenshot-20260314-102030 3.png")}));
    EXPECT_EQ(entries(folder).size(), 3) << entries(folder).join(QLatin1Char(',')).toStdString();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(test::fileBytes(QDir(folder).filePath(paths[i])), written[std::size_t(i)]) << "file " << i;
        EXPECT_EQ(QImage(QDir(folder).filePath(paths[i])).pixel(5, 5), colours[std::size_t(i)]);
    }
}

TEST(ScreenshotWriterImageTest, ConvertsVideoRangeNV12WithTheMatrixOfItsHeight) {
    struct Case {
        int width;
        int height;
        std::uint8_t y, cb, cr;
        QRgb expected;
    };
    // Pure red in BT.601 and BT.709 video range, and mid grey.
    const std::vector<Case> cases{
        {64, 48, 81, 90, 240, qRgb(255, 0, 0)},
        {1280, 720, 63, 102, 240, qRgb(255, 0, 0)},
        {64, 48, 126, 128, 128, qRgb(128, 128, 128)},
        {64, 48, 235, 128, 128, qRgb(255, 255, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " lines");
        const QImage image = ScreenshotWriter::imageFromPixelBuffer(*nv12Frame(c.width, c.height, c.y, c.cb, c.cr));
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        EXPECT_TRUE(near(image.pixel(c.width / 2, c.height / 2), c.expected, 2))
            << "got " << describe(image.pixel(c.width / 2, c.height / 2));
    }
    EXPECT_TRUE(ScreenshotWriter::imageFromPixelBuffer(*PixelBuffer::make(PixelFormat::yuy2, 8, 8)).isNull());
}

}  // namespace
}  // namespace framewell
