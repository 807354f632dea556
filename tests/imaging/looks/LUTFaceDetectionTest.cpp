#include "imaging/looks/LUTFaceDetection.h"

#include "platform/face/FakeFaceLandmarkDetector.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace framewell {
namespace {

using platform::DetectedFace;
using platform::FakeFaceLandmarkDetector;
using platform::PixelBuffer;
using platform::PixelFormat;

// `count` points spread along a short line around (cx, cy), relative to the
// face box.
std::vector<QPointF> points(double cx, double cy, int count) {
    std::vector<QPointF> out;
    for (int i = 0; i < count; ++i) {
        const double t = count > 1 ? double(i) / (count - 1) - 0.5 : 0.0;
        out.emplace_back(cx + 0.1 * t, cy + 0.04 * (i % 2 == 0 ? 1 : -1));
    }
    return out;
}

// A frontal face as a landmark detector reports it: eyes high, the
// person's left eye on the picture's right, the mouth low.
DetectedFace frontal(QRectF box, float confidence = 0.9f) {
    DetectedFace f;
    f.box = box;
    f.confidence = confidence;
    f.leftEye = points(0.7, 0.62, 6);
    f.rightEye = points(0.3, 0.62, 6);
    f.outerLips = points(0.5, 0.25, 12);
    return f;
}

const QRectF goodBox(0.3, 0.3, 0.3, 0.36);

std::vector<LUTFaceRegion> detect(const std::vector<DetectedFace>& faces) {
    FakeFaceLandmarkDetector detector;
    detector.faces = faces;
    const auto picture = PixelBuffer::make(PixelFormat::nv12, 64, 36);
    return detectFaceRegions(detector, *picture);
}

TEST(LUTFaceDetection, EachRuleKeepsOrDropsAFace) {
    struct Case {
        const char* name;
        std::function<void(DetectedFace&)> change;
        bool kept;
    };
    const auto flipY = [](std::vector<QPointF>& pts) {
        for (QPointF& p : pts) {
            p.setY(1.0 - p.y());
        }
    };
    const Case cases[] = {
        {"well formed", [](DetectedFace&) {}, true},
        {"confidence 0.64", [](DetectedFace& f) { f.confidence = 0.64f; }, false},
        {"confidence 0.65", [](DetectedFace& f) { f.confidence = 0.65f; }, true},
        {"left eye 2 points", [](DetectedFace& f) { f.leftEye = points(0.7, 0.62, 2); }, false},
        {"right eye 2 points", [](DetectedFace& f) { f.rightEye = points(0.3, 0.62, 2); }, false},
        {"eyes 3 points", [](DetectedFace& f) {
             f.leftEye = points(0.7, 0.62, 3);
             f.rightEye = points(0.3, 0.62, 3);
         }, true},
        {"lips 5 points", [](DetectedFace& f) { f.outerLips = points(0.5, 0.25, 5); }, false},
        {"lips 6 points", [](DetectedFace& f) { f.outerLips = points(0.5, 0.25, 6); }, true},
        {"no landmarks", [](DetectedFace& f) {
             f.leftEye.clear();
             f.rightEye.clear();
             f.outerLips.clear();
         }, false},
        {"4 % wide", [](DetectedFace& f) { f.box = QRectF(0.3, 0.3, 0.04, 0.05); }, false},
        {"5 % wide", [](DetectedFace& f) { f.box = QRectF(0.3, 0.3, 0.05, 0.06); }, true},
        {"wider than the picture", [](DetectedFace& f) { f.box = QRectF(-0.01, 0.0, 1.02, 1.0); }, false},
        {"width/height 1.7", [](DetectedFace& f) { f.box = QRectF(0.3, 0.3, 0.34, 0.2); }, false},
        {"width/height 1.6", [](DetectedFace& f) { f.box = QRectF(0.3, 0.3, 0.32, 0.2); }, true},
        {"width/height 0.4", [](DetectedFace& f) { f.box = QRectF(0.3, 0.3, 0.2, 0.5); }, false},
        {"8.5 % outside", [](DetectedFace& f) { f.box = QRectF(-0.0255, 0.3, 0.3, 0.36); }, false},
        {"7 % outside", [](DetectedFace& f) { f.box = QRectF(-0.021, 0.3, 0.3, 0.36); }, true},
        {"8.5 % above the top", [](DetectedFace& f) { f.box = QRectF(0.3, 0.6706, 0.3, 0.36); }, false},
        {"upside down", [&](DetectedFace& f) {
             flipY(f.leftEye);
             flipY(f.rightEye);
             flipY(f.outerLips);
         }, false},
        {"eyes 10 % apart", [](DetectedFace& f) {
             f.leftEye = points(0.55, 0.62, 6);
             f.rightEye = points(0.45, 0.62, 6);
         }, false},
        {"eyes 90 % apart", [](DetectedFace& f) {
             f.leftEye = points(0.95, 0.62, 6);
             f.rightEye = points(0.05, 0.62, 6);
         }, false},
        {"mouth beside the face", [](DetectedFace& f) { f.outerLips = points(1.3, 0.25, 12); }, false},
        {"mouth level with the eyes", [](DetectedFace& f) { f.outerLips = points(0.5, 0.58, 12); }, false},
        {"NaN box", [](DetectedFace& f) { f.box.setWidth(std::numeric_limits<double>::quiet_NaN()); }, false},
        {"all lip points NaN", [](DetectedFace& f) {
             for (QPointF& p : f.outerLips) {
                 p.setY(std::numeric_limits<double>::quiet_NaN());
             }
         }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DetectedFace f = frontal(goodBox);
        c.change(f);
        EXPECT_EQ(detect({f}).size(), c.kept ? 1u : 0u);
    }
}

TEST(LUTFaceDetection, RegionBoxesAroundTheLandmarks) {
    DetectedFace f = frontal(goodBox);
    f.leftEye = {{0.6, 0.6}, {0.8, 0.7}, {0.7, 0.65}};
    f.rightEye = {{0.2, 0.6}, {0.4, 0.7}, {0.3, 0.65}};
    f.outerLips = {{0.3, 0.2}, {0.7, 0.3}, {0.5, 0.25}, {0.4, 0.2}, {0.6, 0.3}, {0.5, 0.22}};
    const auto regions = detect({f});
    ASSERT_EQ(regions.size(), 1u);
    const LUTFaceRegion& r = regions[0];
    EXPECT_EQ(r.face, goodBox);
    const double gx = 0.04 * goodBox.width();
    const double gy = 0.035 * goodBox.height();
    const auto expectBox = [&](const QRectF& actual, double x0, double y0, double x1, double y1, const char* what) {
        const double left = goodBox.x() + x0 * goodBox.width() - gx;
        const double right = goodBox.x() + x1 * goodBox.width() + gx;
        const double bottom = goodBox.y() + y0 * goodBox.height() - gy;
        const double top = goodBox.y() + y1 * goodBox.height() + gy;
        EXPECT_NEAR(actual.x(), left, 1e-12) << what;
        EXPECT_NEAR(actual.y(), bottom, 1e-12) << what;
        EXPECT_NEAR(actual.width(), right - left, 1e-12) << what;
        EXPECT_NEAR(actual.height(), top - bottom, 1e-12) << what;
    };
    expectBox(r.leftEye, 0.6, 0.6, 0.8, 0.7, "left eye");
    expectBox(r.rightEye, 0.2, 0.6, 0.4, 0.7, "right eye");
    expectBox(r.mouth, 0.3, 0.2, 0.7, 0.3, "mouth");
}

TEST(LUTFaceDetection, LandmarkRectFallsBackWithoutPoints) {
    const QRectF fallback(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(landmarkRect({}, fallback, goodBox), fallback);
    const QRectF one = landmarkRect({{0.5, 0.5}}, fallback, QRectF(0.0, 0.0, 1.0, 0.5));
    EXPECT_NEAR(one.x(), 0.46, 1e-12);
    EXPECT_NEAR(one.y(), 0.25 - 0.0175, 1e-12);
    EXPECT_NEAR(one.width(), 0.08, 1e-12);
    EXPECT_NEAR(one.height(), 0.035, 1e-12);
}

TEST(LUTFaceDetection, LargestThreeFacesFirst) {
    struct Case {
        const char* name;
        std::vector<QRectF> boxes;
        std::vector<QRectF> expected;
    };
    const QRectF small(0.05, 0.05, 0.15, 0.18);
    const QRectF medium(0.6, 0.05, 0.2, 0.24);
    const QRectF large(0.3, 0.4, 0.3, 0.36);
    const QRectF larger(0.05, 0.5, 0.25, 0.3);
    const QRectF mediumTwin(0.05, 0.3, 0.2, 0.24);
    const Case cases[] = {
        {"four faces", {small, large, medium, larger}, {large, larger, medium}},
        {"equal boxes keep their order", {mediumTwin, small, medium}, {mediumTwin, medium, small}},
        {"equal boxes, other order", {medium, mediumTwin}, {medium, mediumTwin}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DetectedFace> faces;
        for (const QRectF& b : c.boxes) {
            faces.push_back(frontal(b));
        }
        std::vector<QRectF> boxes;
        for (const LUTFaceRegion& r : detect(faces)) {
            boxes.push_back(r.face);
        }
        EXPECT_EQ(boxes, c.expected);
    }
}

TEST(LUTFaceDetection, ImplausibleFacesDoNotTakeASlot) {
    DetectedFace unsure = frontal(QRectF(0.0, 0.0, 0.5, 0.6), 0.5f);
    DetectedFace turned = frontal(QRectF(0.5, 0.4, 0.45, 0.54));
    turned.leftEye.resize(2);
    const std::vector<QRectF> kept{QRectF(0.3, 0.4, 0.3, 0.36), QRectF(0.05, 0.05, 0.2, 0.24),
                                   QRectF(0.7, 0.05, 0.15, 0.18)};
    std::vector<DetectedFace> faces{unsure, turned};
    for (const QRectF& b : kept) {
        faces.push_back(frontal(b));
    }
    std::vector<QRectF> boxes;
    for (const LUTFaceRegion& r : detect(faces)) {
        boxes.push_back(r.face);
    }
    EXPECT_EQ(boxes, kept);
}

TEST(LUTFaceDetection, UnavailableDetectorFindsNothing) {
    FakeFaceLandmarkDetector detector;
    detector.faces = {frontal(goodBox)};
    detector.available = false;
    const auto picture = PixelBuffer::make(PixelFormat::nv12, 64, 36);
    EXPECT_TRUE(detectFaceRegions(detector, *picture).empty());
}

}  // namespace
}  // namespace framewell
