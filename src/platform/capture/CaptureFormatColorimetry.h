#pragma once

#include "platform/capture/CaptureDeviceDescription.h"
#include "platform/media/PixelBuffer.h"

namespace framewell::platform {

// How the frames of a capture format map to colour, from what the format
// declares: the YCbCr matrix and transfer function of its extensions (the
// system's names, such as "ITU_R_709_2" or "SMPTE_ST_2084_PQ"; unknown
// names stay unspecified) and full range for the "420f" and "xf20" codes.
// Formats that declare nothing leave every field unspecified.
Colorimetry colorimetryForCaptureFormat(const CaptureFormatDescription& format);

}  // namespace framewell::platform
