#pragma once

#include "platform/media/PixelBuffer.h"

#include <cstdint>

namespace framewell::platform {

// The colour fields of a negotiated V4L2 format (v4l2_pix_format or
// v4l2_pix_format_mplane), as the driver answered them. Zero is each
// field's "default" value: the colour space decides.
struct V4l2ColourFields {
    std::uint32_t colorspace = 0;
    std::uint32_t ycbcrEncoding = 0;
    std::uint32_t quantization = 0;
    std::uint32_t transferFunction = 0;

    friend bool operator==(const V4l2ColourFields&, const V4l2ColourFields&) = default;
};

// The V4L2 values the mapping knows by name (checked against the kernel
// headers where they are defined).
namespace v4l2colour {
inline constexpr std::uint32_t colorspaceSmpte170m = 1;
inline constexpr std::uint32_t colorspaceRec709 = 3;
inline constexpr std::uint32_t colorspaceJpeg = 7;
inline constexpr std::uint32_t colorspaceSrgb = 8;
inline constexpr std::uint32_t colorspaceBt2020 = 10;
inline constexpr std::uint32_t ycbcrEncoding601 = 1;
inline constexpr std::uint32_t ycbcrEncoding709 = 2;
inline constexpr std::uint32_t ycbcrEncodingBt2020 = 6;
inline constexpr std::uint32_t quantizationFullRange = 1;
inline constexpr std::uint32_t quantizationLimitedRange = 2;
inline constexpr std::uint32_t transfer709 = 1;
inline constexpr std::uint32_t transferSrgb = 2;
inline constexpr std::uint32_t transferNone = 5;
inline constexpr std::uint32_t transferSmpte2084 = 7;
}  // namespace v4l2colour

// How the YCbCr frames of a format with these fields map to colour. A
// default encoding or transfer follows the colour space as V4L2 defines it;
// a default quantization is video range, except for the JPEG colour space
// (full range). With the colour space itself at its default the matrix,
// transfer and primaries stay unspecified unless given on their own.
Colorimetry colorimetryForV4l2(const V4l2ColourFields& fields);

}  // namespace framewell::platform
