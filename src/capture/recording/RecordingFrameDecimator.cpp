// Placeholder bodies; replaced by the implementation.
#include "capture/recording/RecordingFrameDecimator.h"

namespace framewell {

bool RecordingFrameDecimator::shouldKeep(double) {
    ++kept;
    return true;
}
QSize limitedRecordingSize(int width, int height, RecordingResolutionLimit) { return QSize(width, height); }
bool hasRecordingOutputLimits(RecordingResolutionLimit resolution, RecordingFrameRateLimit frameRate) {
    return resolution != RecordingResolutionLimit::source || frameRate != RecordingFrameRateLimit::source;
}

}  // namespace framewell
