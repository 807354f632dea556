#include "platform/face/FaceLandmarkDetector.h"

#include "platform/face/DlibFaceLandmarkDetector.h"

namespace framewell::platform {

FaceLandmarkDetector& FaceLandmarkDetector::system() {
    // Never destroyed: a detection may still run on a worker queue while
    // the process exits.
    static DlibFaceLandmarkDetector* const detector =
        new DlibFaceLandmarkDetector(DlibFaceLandmarkDetector::systemModelPath());
    return *detector;
}

}  // namespace framewell::platform
