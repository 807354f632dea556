#include "platform/capture/CaptureFormatColorimetry.h"

namespace framewell::platform {

namespace {

QString extensionText(const CaptureFormatDescription& format, const char* key) {
    return format.extensions ? format.extensions->value(QString::fromLatin1(key)).toString() : QString();
}

Colorimetry::Matrix matrixNamed(const QString& name) {
    if (name == QLatin1String("ITU_R_601_4")) return Colorimetry::Matrix::bt601;
    if (name == QLatin1String("ITU_R_709_2")) return Colorimetry::Matrix::bt709;
    if (name == QLatin1String("ITU_R_2020")) return Colorimetry::Matrix::bt2020;
    return Colorimetry::Matrix::unspecified;
}

Colorimetry::Transfer transferNamed(const QString& name) {
    if (name == QLatin1String("ITU_R_709_2")) return Colorimetry::Transfer::bt709;
    if (name == QLatin1String("sRGB")) return Colorimetry::Transfer::srgb;
    if (name == QLatin1String("SMPTE_ST_2084_PQ")) return Colorimetry::Transfer::pq;
    if (name == QLatin1String("ITU_R_2100_HLG")) return Colorimetry::Transfer::hlg;
    if (name == QLatin1String("Linear")) return Colorimetry::Transfer::linear;
    return Colorimetry::Transfer::unspecified;
}

}  // namespace

Colorimetry colorimetryForCaptureFormat(const CaptureFormatDescription& format) {
    Colorimetry result;
    result.matrix = matrixNamed(extensionText(format, captureYCbCrMatrixKey));
    result.transfer = transferNamed(extensionText(format, captureTransferFunctionKey));
    result.fullRange = format.fourCC == QLatin1String("420f") || format.fourCC == QLatin1String("xf20");
    return result;
}

}  // namespace framewell::platform
