#pragma once

#include "platform/media/PixelBuffer.h"

#include <QPointF>
#include <QRectF>

#include <vector>

namespace framewell::platform {

// One face a landmark detector found in a picture. The box is normalised to
// the picture (0 to 1 across its width and height) with the origin at the
// lower-left corner, y growing upwards; it may reach beyond the picture.
// Landmark points are relative to the box in the same orientation: (0, 0)
// is the box's lower-left corner, (1, 1) its upper-right one. "Left" and
// "right" are the person's own.
struct DetectedFace {
    QRectF box;
    float confidence = 0.0f;  // 0 to 1
    std::vector<QPointF> leftEye;
    std::vector<QPointF> rightEye;
    std::vector<QPointF> outerLips;
};

// Finds faces and their eye and lip landmarks in one picture.
class FaceLandmarkDetector {
public:
    virtual ~FaceLandmarkDetector() = default;

    // The process's detector: dlib's frontal face detector with the
    // 68-point landmark model of the system's dlib data. Created on first
    // use; the model is read on the first detection.
    static FaceLandmarkDetector& system();

    // False when detection cannot run at all (no model): detect() then
    // always answers with an empty list.
    virtual bool isAvailable() = 0;
    // The faces in `picture` in the detector's own order. Never throws: a
    // picture it cannot read or a failing detector gives an empty list.
    // Slow (tens of milliseconds): never call it on a frame path.
    virtual std::vector<DetectedFace> detect(const PixelBuffer& picture) = 0;
};

}  // namespace framewell::platform
