#pragma once

#include "imaging/looks/LUTFaceRegion.h"

namespace framewell::test {

// A face box at (x, y) of size (w, h), normalised, with its eyes and mouth
// inside where a detector would put them.
inline LUTFaceRegion sampleFace(double x, double y, double w, double h) {
    LUTFaceRegion r;
    r.face = QRectF(x, y, w, h);
    r.leftEye = QRectF(x + 0.6 * w, y + 0.6 * h, 0.2 * w, 0.1 * h);
    r.rightEye = QRectF(x + 0.2 * w, y + 0.6 * h, 0.2 * w, 0.1 * h);
    r.mouth = QRectF(x + 0.3 * w, y + 0.2 * h, 0.4 * w, 0.1 * h);
    return r;
}

}  // namespace framewell::test
