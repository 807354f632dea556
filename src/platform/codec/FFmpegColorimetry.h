#pragma once

#include "platform/media/PixelBuffer.h"

struct AVFrame;

namespace framewell::platform::ffmpeg {

// The colour tags of a decoded picture (AVFrame color_range, colorspace,
// color_trc and color_primaries), as their FFmpeg enumeration values.
struct FFmpegColourFields {
    int range = 0;
    int matrix = 0;
    int transfer = 0;
    int primaries = 0;
};

// The FFmpeg values the mapping knows by name (checked against FFmpeg's
// headers where they are defined).
namespace ffmpegcolour {
inline constexpr int rangeVideo = 1;       // AVCOL_RANGE_MPEG
inline constexpr int rangeFull = 2;        // AVCOL_RANGE_JPEG
inline constexpr int matrixBt709 = 1;      // AVCOL_SPC_BT709
inline constexpr int matrixBt470bg = 5;    // AVCOL_SPC_BT470BG
inline constexpr int matrixSmpte170m = 6;  // AVCOL_SPC_SMPTE170M
inline constexpr int matrixBt2020Ncl = 9;  // AVCOL_SPC_BT2020_NCL
inline constexpr int transferBt709 = 1;    // AVCOL_TRC_BT709
inline constexpr int transferLinear = 8;   // AVCOL_TRC_LINEAR
inline constexpr int transferSrgb = 13;    // AVCOL_TRC_IEC61966_2_1
inline constexpr int transferPq = 16;      // AVCOL_TRC_SMPTE2084
inline constexpr int transferHlg = 18;     // AVCOL_TRC_ARIB_STD_B67
inline constexpr int primariesBt709 = 1;   // AVCOL_PRI_BT709
inline constexpr int primariesBt470bg = 5; // AVCOL_PRI_BT470BG
inline constexpr int primariesSmpte170m = 6;  // AVCOL_PRI_SMPTE170M
inline constexpr int primariesBt2020 = 9;  // AVCOL_PRI_BT2020
inline constexpr int primariesP3D65 = 12;  // AVCOL_PRI_SMPTE432
}  // namespace ffmpegcolour

// How the picture's samples map to colour; values FFmpeg leaves
// unspecified, and ones without a counterpart here, stay unspecified.
Colorimetry colorimetryForFFmpeg(const FFmpegColourFields& fields);
Colorimetry colorimetryOf(const AVFrame& frame);

}  // namespace framewell::platform::ffmpeg
