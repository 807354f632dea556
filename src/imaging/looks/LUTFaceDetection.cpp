#include "imaging/looks/LUTFaceDetection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace framewell {

namespace {

constexpr float minimumConfidence = 0.65f;
constexpr std::size_t maximumRegions = 3;
constexpr std::size_t minimumEyePoints = 3;
constexpr std::size_t minimumLipPoints = 6;

double area(const QRectF& r) {
    return r.width() * r.height();
}

// The sort key of a face: its box area, an unreadable box last.
double sizeKey(const QRectF& box) {
    const double a = area(box);
    return std::isnan(a) ? -std::numeric_limits<double>::infinity() : a;
}

QPointF centre(const QRectF& r) {
    return {r.x() + r.width() / 2.0, r.y() + r.height() / 2.0};
}

// Minimum edges count as inside, maximum edges do not.
bool containsPoint(const QRectF& r, const QPointF& p) {
    return p.x() >= r.x() && p.x() < r.x() + r.width() && p.y() >= r.y() && p.y() < r.y() + r.height();
}

// A usable feature box: a finite position and a positive, finite size.
bool isUsableFeatureBox(const QRectF& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()) &&
           r.width() > 0.0 && r.height() > 0.0;
}

// At least 92 % of the box lies inside the unit square.
bool liesInsidePicture(const QRectF& face) {
    const double left = std::max(face.x(), 0.0);
    const double right = std::min(face.x() + face.width(), 1.0);
    const double bottom = std::max(face.y(), 0.0);
    const double top = std::min(face.y() + face.height(), 1.0);
    if (!(right >= left && top >= bottom)) {
        return false;
    }
    return (right - left) * (top - bottom) >= 0.92 * area(face);
}

}  // namespace

QRectF landmarkRect(const std::vector<QPointF>& points, const QRectF& fallback, const QRectF& face) {
    if (points.empty()) {
        return fallback;
    }
    double minX = std::numeric_limits<double>::infinity();
    double minY = std::numeric_limits<double>::infinity();
    double maxX = -std::numeric_limits<double>::infinity();
    double maxY = -std::numeric_limits<double>::infinity();
    for (const QPointF& p : points) {
        const double x = face.x() + p.x() * face.width();
        const double y = face.y() + p.y() * face.height();
        minX = std::min(minX, x);
        minY = std::min(minY, y);
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    const double growX = 0.04 * face.width();
    const double growY = 0.035 * face.height();
    return {minX - growX, minY - growY, maxX - minX + 2.0 * growX, maxY - minY + 2.0 * growY};
}

bool isPlausibleFaceRegion(const LUTFaceRegion& region) {
    const QRectF face = region.face.normalized();
    const QRectF leftEye = region.leftEye.normalized();
    const QRectF rightEye = region.rightEye.normalized();
    const QRectF mouth = region.mouth.normalized();
    const double w = face.width();
    const double h = face.height();
    // Written so that every comparison with NaN rejects the region.
    if (!(w >= 0.05 && h >= 0.05) || !(w <= 1.0 && h <= 1.0)) {
        return false;
    }
    const double aspect = w / h;
    if (!(aspect >= 0.45 && aspect <= 1.65)) {
        return false;
    }
    if (!liesInsidePicture(face)) {
        return false;
    }
    if (!isUsableFeatureBox(leftEye) || !isUsableFeatureBox(rightEye) || !isUsableFeatureBox(mouth)) {
        return false;
    }
    const QRectF around = face.adjusted(-0.12 * w, -0.12 * h, 0.12 * w, 0.12 * h);
    const QPointF leftCentre = centre(leftEye);
    const QPointF rightCentre = centre(rightEye);
    const QPointF mouthCentre = centre(mouth);
    if (!containsPoint(around, leftCentre) || !containsPoint(around, rightCentre) ||
        !containsPoint(around, mouthCentre)) {
        return false;
    }
    const double eyeDistance = std::abs(leftCentre.x() - rightCentre.x());
    if (!(eyeDistance >= 0.16 * w && eyeDistance <= 0.82 * w)) {
        return false;
    }
    const double lowerEye = std::min(leftCentre.y(), rightCentre.y());
    return lowerEye - mouthCentre.y() >= 0.08 * h;
}

std::vector<LUTFaceRegion> faceRegionsFromDetections(std::vector<platform::DetectedFace> faces) {
    std::erase_if(faces, [](const platform::DetectedFace& f) { return !(f.confidence >= minimumConfidence); });
    std::stable_sort(faces.begin(), faces.end(), [](const platform::DetectedFace& a, const platform::DetectedFace& b) {
        return sizeKey(a.box) > sizeKey(b.box);
    });
    std::vector<LUTFaceRegion> regions;
    for (const platform::DetectedFace& f : faces) {
        if (regions.size() == maximumRegions) {
            break;
        }
        if (f.leftEye.size() < minimumEyePoints || f.rightEye.size() < minimumEyePoints ||
            f.outerLips.size() < minimumLipPoints) {
            continue;
        }
        LUTFaceRegion region;
        region.face = f.box;
        region.leftEye = landmarkRect(f.leftEye, QRectF(), f.box);
        region.rightEye = landmarkRect(f.rightEye, QRectF(), f.box);
        region.mouth = landmarkRect(f.outerLips, QRectF(), f.box);
        if (isPlausibleFaceRegion(region)) {
            regions.push_back(region);
        }
    }
    return regions;
}

std::vector<LUTFaceRegion> detectFaceRegions(platform::FaceLandmarkDetector& detector,
                                             const platform::PixelBuffer& picture) {
    return faceRegionsFromDetections(detector.detect(picture));
}

}  // namespace framewell
