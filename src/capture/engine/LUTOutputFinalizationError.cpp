#include "capture/engine/LUTOutputFinalizationError.h"

namespace framewell {

QString LUTOutputFinalizationError::description() const {
    switch (code_) {
    case Code::compositionFailed:
        return QStringLiteral("Output composition failed: ") + detail_;
    case Code::exportFailed:
        return QStringLiteral("Output export failed: ") + detail_;
    case Code::replacementFailed:
        return QStringLiteral("Output publication failed: ") + detail_;
    case Code::metalUnavailable:
        return QStringLiteral("GPU output processing is unavailable");
    case Code::noVideoTrack:
        return QStringLiteral("No video track was found in the recording");
    case Code::lutRenderingFailed:
        return QStringLiteral("LUT video processing failed");
    case Code::exportSessionUnavailable:
        return QStringLiteral("Output export session could not be created");
    case Code::validationFailed:
        return QStringLiteral("Output validation failed");
    }
    return {};
}

}  // namespace framewell
