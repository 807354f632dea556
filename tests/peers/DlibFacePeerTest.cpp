// Face landmarks by dlib with Debian's 68-point model on a real portrait
// (scikit-image's astronaut picture): exactly one confident face where the
// person is, landmarks that make a plausible face region, the same face in
// every pixel format and through a large picture scaled down for detection.
#include "imaging/looks/LUTFaceDetection.h"
#include "platform/face/DlibFaceLandmarkDetector.h"

#include "support/ToolRunner.h"

#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace framewell {
namespace {

using platform::DetectedFace;
using platform::DlibFaceLandmarkDetector;
using platform::PixelBuffer;
using platform::PixelFormat;

const QString astronautPath = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");

std::shared_ptr<PixelBuffer> bgraPicture(const QImage& source) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);  // B, G, R, A in memory
    auto buffer = PixelBuffer::make(PixelFormat::bgra, image.width(), image.height());
    const PixelBuffer::Plane& plane = buffer->plane(0);
    for (int y = 0; y < image.height(); ++y) {
        std::memcpy(plane.data + std::size_t(y) * plane.bytesPerRow, image.constScanLine(y),
                    std::size_t(image.width()) * 4);
    }
    return buffer;
}

// The picture's grey values as the luma of a YUV frame (chroma left at 0:
// the detector reads luma only).
std::shared_ptr<PixelBuffer> lumaPicture(const QImage& source, PixelFormat format) {
    const QImage image = source.convertToFormat(QImage::Format_Grayscale8);
    auto buffer = PixelBuffer::make(format, image.width(), image.height());
    const PixelBuffer::Plane& luma = buffer->plane(0);
    for (int y = 0; y < image.height(); ++y) {
        const uchar* grey = image.constScanLine(y);
        auto* row = reinterpret_cast<unsigned char*>(luma.data + std::size_t(y) * luma.bytesPerRow);
        for (std::size_t x = 0; x < std::size_t(image.width()); ++x) {
            switch (format) {
            case PixelFormat::nv12: row[x] = grey[x]; break;
            case PixelFormat::p010:  // little-endian words, ten bits at the top
                row[2 * x] = 0;
                row[2 * x + 1] = grey[x];
                break;
            case PixelFormat::yuy2: row[2 * x] = grey[x]; break;
            case PixelFormat::uyvy: row[2 * x + 1] = grey[x]; break;
            case PixelFormat::bgra: break;
            }
        }
    }
    return buffer;
}

// The faces confident enough for face regions.
std::vector<DetectedFace> confidentFaces(const std::vector<DetectedFace>& faces) {
    std::vector<DetectedFace> out;
    for (const DetectedFace& f : faces) {
        if (f.confidence >= 0.65f) {
            out.push_back(f);
        }
    }
    return out;
}

class DlibFacePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const bool present = QFileInfo::exists(DlibFaceLandmarkDetector::systemModelPath()) &&
                             QFileInfo::exists(astronautPath);
        RAVIK_REQUIRE_PEER_TOOLS(present, "dlib's landmark model (libdlib-data) or astronaut.png (python3-skimage)");
        ASSERT_TRUE(astronaut.load(astronautPath));
    }

    DlibFaceLandmarkDetector detector{DlibFaceLandmarkDetector::systemModelPath()};
    QImage astronaut;
};

TEST_F(DlibFacePeerTest, FindsTheAstronautsFace) {
    ASSERT_TRUE(detector.isAvailable());
    const auto faces = detector.detect(*bgraPicture(astronaut));
    // dlib also reports a marginal detection low in the picture; the score
    // mapping puts it below the confidence that face regions ask for.
    const auto confident = confidentFaces(faces);
    ASSERT_EQ(confident.size(), 1u);
    const DetectedFace& face = confident[0];
    // (40 %, 30 %) from the top left, in lower-left coordinates.
    EXPECT_TRUE(face.box.contains(QPointF(0.4, 0.7))) << face.box.x() << " " << face.box.y() << " "
                                                      << face.box.width() << " " << face.box.height();
    EXPECT_GE(face.box.width(), 0.15);
    EXPECT_LE(face.box.width(), 0.6);
    EXPECT_EQ(face.leftEye.size(), 6u);
    EXPECT_EQ(face.rightEye.size(), 6u);
    EXPECT_EQ(face.outerLips.size(), 12u);

    const auto regions = faceRegionsFromDetections(faces);
    ASSERT_EQ(regions.size(), 1u);
    const LUTFaceRegion& region = regions[0];
    EXPECT_EQ(region.face, face.box);
    // The person's left eye is on the picture's right; both eyes above the mouth.
    EXPECT_GT(region.leftEye.center().x(), region.rightEye.center().x());
    EXPECT_GT(region.rightEye.center().y(), region.mouth.center().y());
    EXPECT_GT(region.leftEye.center().y(), region.mouth.center().y());
    EXPECT_TRUE(region.face.contains(region.mouth.center()));
}

TEST_F(DlibFacePeerTest, SameFaceInEveryPixelFormatAndThroughALargePicture) {
    const auto reference = confidentFaces(detector.detect(*bgraPicture(astronaut)));
    ASSERT_EQ(reference.size(), 1u);
    const QImage large = astronaut.scaled(astronaut.width() * 3, astronaut.height() * 3, Qt::IgnoreAspectRatio,
                                          Qt::SmoothTransformation);
    struct Case {
        const char* name;
        std::shared_ptr<PixelBuffer> picture;
    };
    const Case cases[] = {
        {"NV12", lumaPicture(astronaut, PixelFormat::nv12)},
        {"P010", lumaPicture(astronaut, PixelFormat::p010)},
        {"YUY2", lumaPicture(astronaut, PixelFormat::yuy2)},
        {"UYVY", lumaPicture(astronaut, PixelFormat::uyvy)},
        {"1536 px scaled down", bgraPicture(large)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto faces = confidentFaces(detector.detect(*c.picture));
        ASSERT_EQ(faces.size(), 1u);
        const QRectF a = faces[0].box;
        const QRectF b = reference[0].box;
        const QRectF overlap = a.intersected(b);
        EXPECT_GT(overlap.width() * overlap.height(), 0.8 * b.width() * b.height());
        EXPECT_EQ(detectFaceRegions(detector, *c.picture).size(), 1u);
    }
}

TEST(DlibFaceLandmarkDetector, WithoutItsModelFindsNothing) {
    DlibFaceLandmarkDetector detector(QStringLiteral("/nonexistent/shape_predictor.dat"));
    EXPECT_FALSE(detector.isAvailable());
    const auto picture = PixelBuffer::make(PixelFormat::bgra, 64, 64);
    EXPECT_TRUE(detector.detect(*picture).empty());
}

TEST(DlibFaceLandmarkDetector, ScoreToConfidence) {
    EXPECT_FLOAT_EQ(DlibFaceLandmarkDetector::confidenceForScore(0.0), 0.5f);
    EXPECT_LT(DlibFaceLandmarkDetector::confidenceForScore(0.25), 0.65f);
    EXPECT_GT(DlibFaceLandmarkDetector::confidenceForScore(0.35), 0.65f);
    EXPECT_GT(DlibFaceLandmarkDetector::confidenceForScore(1.0), 0.85f);
    EXPECT_EQ(DlibFaceLandmarkDetector::confidenceForScore(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ(DlibFaceLandmarkDetector::confidenceForScore(-1000.0), 0.0f);
    EXPECT_EQ(DlibFaceLandmarkDetector::confidenceForScore(1000.0), 1.0f);
}

}  // namespace
}  // namespace framewell
