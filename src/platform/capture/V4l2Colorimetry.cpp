#include "platform/capture/V4l2Colorimetry.h"

#include <linux/videodev2.h>

namespace framewell::platform {

static_assert(v4l2colour::colorspaceSmpte170m == V4L2_COLORSPACE_SMPTE170M);
static_assert(v4l2colour::colorspaceRec709 == V4L2_COLORSPACE_REC709);
static_assert(v4l2colour::colorspaceJpeg == V4L2_COLORSPACE_JPEG);
static_assert(v4l2colour::colorspaceSrgb == V4L2_COLORSPACE_SRGB);
static_assert(v4l2colour::colorspaceBt2020 == V4L2_COLORSPACE_BT2020);
static_assert(v4l2colour::ycbcrEncoding601 == V4L2_YCBCR_ENC_601);
static_assert(v4l2colour::ycbcrEncoding709 == V4L2_YCBCR_ENC_709);
static_assert(v4l2colour::ycbcrEncodingBt2020 == V4L2_YCBCR_ENC_BT2020);
static_assert(v4l2colour::quantizationFullRange == V4L2_QUANTIZATION_FULL_RANGE);
static_assert(v4l2colour::quantizationLimitedRange == V4L2_QUANTIZATION_LIM_RANGE);
static_assert(v4l2colour::transfer709 == V4L2_XFER_FUNC_709);
static_assert(v4l2colour::transferSrgb == V4L2_XFER_FUNC_SRGB);
static_assert(v4l2colour::transferNone == V4L2_XFER_FUNC_NONE);
static_assert(v4l2colour::transferSmpte2084 == V4L2_XFER_FUNC_SMPTE2084);

namespace {

Colorimetry::Matrix matrixFor(std::uint32_t encoding) {
    switch (encoding) {
    case V4L2_YCBCR_ENC_601:
    case V4L2_YCBCR_ENC_XV601: return Colorimetry::Matrix::bt601;
    case V4L2_YCBCR_ENC_709:
    case V4L2_YCBCR_ENC_XV709: return Colorimetry::Matrix::bt709;
    case V4L2_YCBCR_ENC_BT2020:
    case V4L2_YCBCR_ENC_BT2020_CONST_LUM: return Colorimetry::Matrix::bt2020;
    default: return Colorimetry::Matrix::unspecified;
    }
}

Colorimetry::Transfer transferFor(std::uint32_t transfer) {
    switch (transfer) {
    case V4L2_XFER_FUNC_709: return Colorimetry::Transfer::bt709;
    case V4L2_XFER_FUNC_SRGB: return Colorimetry::Transfer::srgb;
    case V4L2_XFER_FUNC_NONE: return Colorimetry::Transfer::linear;
    case V4L2_XFER_FUNC_SMPTE2084: return Colorimetry::Transfer::pq;
    default: return Colorimetry::Transfer::unspecified;
    }
}

Colorimetry::Primaries primariesFor(std::uint32_t colorspace) {
    switch (colorspace) {
    case V4L2_COLORSPACE_SMPTE170M:
    case V4L2_COLORSPACE_470_SYSTEM_M:
    case V4L2_COLORSPACE_470_SYSTEM_BG: return Colorimetry::Primaries::bt601;
    case V4L2_COLORSPACE_REC709:
    case V4L2_COLORSPACE_SRGB:
    case V4L2_COLORSPACE_JPEG: return Colorimetry::Primaries::bt709;
    case V4L2_COLORSPACE_BT2020: return Colorimetry::Primaries::bt2020;
    case V4L2_COLORSPACE_DCI_P3: return Colorimetry::Primaries::p3;
    default: return Colorimetry::Primaries::unspecified;
    }
}

}  // namespace

Colorimetry colorimetryForV4l2(const V4l2ColourFields& fields) {
    const bool known = fields.colorspace != V4L2_COLORSPACE_DEFAULT;
    const auto colorspace = v4l2_colorspace(fields.colorspace);
    std::uint32_t encoding = fields.ycbcrEncoding;
    if (encoding == V4L2_YCBCR_ENC_DEFAULT && known) encoding = std::uint32_t(V4L2_MAP_YCBCR_ENC_DEFAULT(colorspace));
    std::uint32_t transfer = fields.transferFunction;
    if (transfer == V4L2_XFER_FUNC_DEFAULT && known) transfer = std::uint32_t(V4L2_MAP_XFER_FUNC_DEFAULT(colorspace));

    Colorimetry result;
    result.matrix = matrixFor(encoding);
    result.transfer = transferFor(transfer);
    result.primaries = primariesFor(fields.colorspace);
    result.fullRange = fields.quantization == V4L2_QUANTIZATION_FULL_RANGE ||
                       (fields.quantization == V4L2_QUANTIZATION_DEFAULT && fields.colorspace == V4L2_COLORSPACE_JPEG);
    return result;
}

}  // namespace framewell::platform
