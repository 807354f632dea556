#pragma once

#include <QRectF>

namespace framewell {

// One face found in a picture: its box and boxes around the left eye, the
// right eye and the mouth. Every rectangle is normalised to the picture
// (0 to 1 across its width and height) with the origin at the picture's
// lower-left corner, y growing upwards.
struct LUTFaceRegion {
    QRectF face;
    QRectF leftEye;
    QRectF rightEye;
    QRectF mouth;

    friend bool operator==(const LUTFaceRegion&, const LUTFaceRegion&) = default;
};

}  // namespace framewell
