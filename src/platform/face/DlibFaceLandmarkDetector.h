#pragma once

#include "platform/face/FaceLandmarkDetector.h"

#include <QString>

#include <memory>

namespace framewell::platform {

// Faces by dlib: its HOG frontal face detector finds the boxes, the 68-point
// shape predictor the landmarks (points 36-41 the person's right eye, 42-47
// the left eye, 48-59 the outer lips). Pictures are scaled down to at most
// 640 pixels on their longer side first, in luma only.
//
// The model file is read once, on the first call that needs it; when it is
// missing or unreadable the detector is unavailable and finds nothing.
// Thread-safe: detections from several threads run one after the other.
class DlibFaceLandmarkDetector final : public FaceLandmarkDetector {
public:
    // The longer side of the picture the detector looks at.
    static constexpr int analysisSide = 640;

    // Debian's copy of the 68-point landmark model (package libdlib-data).
    static QString systemModelPath();

    explicit DlibFaceLandmarkDetector(QString modelPath);
    ~DlibFaceLandmarkDetector() override;

    DlibFaceLandmarkDetector(const DlibFaceLandmarkDetector&) = delete;
    DlibFaceLandmarkDetector& operator=(const DlibFaceLandmarkDetector&) = delete;

    bool isAvailable() override;
    std::vector<DetectedFace> detect(const PixelBuffer& picture) override;

    // dlib's detection score (a margin around 0, clear frontal faces well
    // above 1) as a confidence from 0 to 1.
    static float confidenceForScore(double score);

private:
    struct Model;
    const QString modelPath_;
    std::unique_ptr<Model> model_;
};

}  // namespace framewell::platform
