#include "platform/codec/FFmpegColorimetry.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace framewell::platform::ffmpeg {

static_assert(ffmpegcolour::rangeVideo == AVCOL_RANGE_MPEG && ffmpegcolour::rangeFull == AVCOL_RANGE_JPEG);
static_assert(ffmpegcolour::matrixBt709 == AVCOL_SPC_BT709 && ffmpegcolour::matrixBt470bg == AVCOL_SPC_BT470BG);
static_assert(ffmpegcolour::matrixSmpte170m == AVCOL_SPC_SMPTE170M);
static_assert(ffmpegcolour::matrixBt2020Ncl == AVCOL_SPC_BT2020_NCL);
static_assert(ffmpegcolour::transferBt709 == AVCOL_TRC_BT709 && ffmpegcolour::transferLinear == AVCOL_TRC_LINEAR);
static_assert(ffmpegcolour::transferSrgb == AVCOL_TRC_IEC61966_2_1);
static_assert(ffmpegcolour::transferPq == AVCOL_TRC_SMPTE2084 && ffmpegcolour::transferHlg == AVCOL_TRC_ARIB_STD_B67);
static_assert(ffmpegcolour::primariesBt709 == AVCOL_PRI_BT709 && ffmpegcolour::primariesBt470bg == AVCOL_PRI_BT470BG);
static_assert(ffmpegcolour::primariesSmpte170m == AVCOL_PRI_SMPTE170M);
static_assert(ffmpegcolour::primariesBt2020 == AVCOL_PRI_BT2020 && ffmpegcolour::primariesP3D65 == AVCOL_PRI_SMPTE432);

namespace {

Colorimetry::Matrix matrixFor(int value) {
    switch (value) {
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return Colorimetry::Matrix::bt601;
    case AVCOL_SPC_BT709: return Colorimetry::Matrix::bt709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return Colorimetry::Matrix::bt2020;
    default: return Colorimetry::Matrix::unspecified;
    }
}

Colorimetry::Transfer transferFor(int value) {
    switch (value) {
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M:
    case AVCOL_TRC_BT2020_10:
    case AVCOL_TRC_BT2020_12: return Colorimetry::Transfer::bt709;
    case AVCOL_TRC_IEC61966_2_1: return Colorimetry::Transfer::srgb;
    case AVCOL_TRC_SMPTE2084: return Colorimetry::Transfer::pq;
    case AVCOL_TRC_ARIB_STD_B67: return Colorimetry::Transfer::hlg;
    case AVCOL_TRC_LINEAR: return Colorimetry::Transfer::linear;
    default: return Colorimetry::Transfer::unspecified;
    }
}

Colorimetry::Primaries primariesFor(int value) {
    switch (value) {
    case AVCOL_PRI_BT470BG:
    case AVCOL_PRI_SMPTE170M:
    case AVCOL_PRI_SMPTE240M: return Colorimetry::Primaries::bt601;
    case AVCOL_PRI_BT709: return Colorimetry::Primaries::bt709;
    case AVCOL_PRI_BT2020: return Colorimetry::Primaries::bt2020;
    case AVCOL_PRI_SMPTE432: return Colorimetry::Primaries::p3;
    default: return Colorimetry::Primaries::unspecified;
    }
}

}  // namespace

Colorimetry colorimetryForFFmpeg(const FFmpegColourFields& fields) {
    Colorimetry result;
    result.matrix = matrixFor(fields.matrix);
    result.transfer = transferFor(fields.transfer);
    result.primaries = primariesFor(fields.primaries);
    result.fullRange = fields.range == AVCOL_RANGE_JPEG;
    return result;
}

Colorimetry colorimetryOf(const AVFrame& frame) {
    return colorimetryForFFmpeg({frame.color_range, frame.colorspace, frame.color_trc, frame.color_primaries});
}

}  // namespace framewell::platform::ffmpeg
