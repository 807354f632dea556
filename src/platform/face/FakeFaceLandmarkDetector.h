#pragma once

#include "platform/face/FaceLandmarkDetector.h"

#include <vector>

namespace framewell::platform {

// A detector that answers every picture with the faces it was given and
// counts its calls.
class FakeFaceLandmarkDetector final : public FaceLandmarkDetector {
public:
    bool isAvailable() override { return available; }
    std::vector<DetectedFace> detect(const PixelBuffer&) override {
        ++detectCount;
        return available ? faces : std::vector<DetectedFace>{};
    }

    bool available = true;
    std::vector<DetectedFace> faces;
    int detectCount = 0;
};

}  // namespace framewell::platform
