#pragma once

#include "imaging/looks/LUTFaceRegion.h"
#include "platform/face/FaceLandmarkDetector.h"
#include "platform/media/PixelBuffer.h"

#include <QPointF>
#include <QRectF>

#include <vector>

namespace framewell {

// The plausible faces in one picture as regions for skin smoothing: up to
// three, largest box first (equal boxes in the detector's order). Faces the
// detector is not sure of (confidence below 0.65), faces without enough eye
// or lip points (turned away) and implausible geometry are left out. Never
// fails: a detector that cannot run gives the empty list. Runs the detector
// on the calling thread.
std::vector<LUTFaceRegion> detectFaceRegions(platform::FaceLandmarkDetector& detector,
                                             const platform::PixelBuffer& picture);

// The same for faces already found.
std::vector<LUTFaceRegion> faceRegionsFromDetections(std::vector<platform::DetectedFace> faces);

// The box around landmark `points` given relative to the `face` box, in
// picture coordinates, grown by 4 % of the face width on the left and right
// and 3.5 % of its height at the bottom and top; `fallback` when there are
// no points.
QRectF landmarkRect(const std::vector<QPointF>& points, const QRectF& fallback, const QRectF& face);

// Whether a region looks like a real face: a box of sensible size and shape
// that lies (almost) inside the picture, usable eye and mouth boxes near the
// face, eyes a sensible distance apart and above the mouth.
bool isPlausibleFaceRegion(const LUTFaceRegion& region);

}  // namespace framewell
