#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Parameter records of the whole-image kernels (little-endian 4-byte
// fields, no gaps), checked at compile time like the preview's records.
// Positions are in image pixels, top-left origin; `outOriginX/Y` is the
// image position of an output texture's texel (0, 0) and `srcOriginX/Y`
// that of the input's, so a kernel maps its output pixel onto the input.
namespace framewell::platform::compute {

struct ImageBoundsParams {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    float outOriginX = 0.0f;
    float outOriginY = 0.0f;
    float srcOriginX = 0.0f;
    float srcOriginY = 0.0f;
};

struct ImageCleanParams {
    float denoise = 0.0f;
    float deband = 0.0f;
    float parity = 0.0f;
    float chroma = 0.0f;  // read by the chroma kernel only
};

struct ImageCasParams {
    float sharpness = 0.0f;
    float antiRinging = 0.0f;
    float hudProtect = 0.0f;
    float skinProtect = 0.0f;
};

// p0 = (shadowLift, highlightProtect, clarity, vibrance), p1 = (chromaKeep,
// strengthMix, picture enabled 1/0, hueShift), p2 = (neutralBalance,
// lumaKeep, localCompression, temporalStability).
struct ImagePictureParams {
    float p0[4] = {};
    float p1[4] = {};
    float p2[4] = {};
};

struct ImageSplitCompareParams {
    float mode = -1.0f;
    float splitCoord = 0.0f;
    float heatGain = 1.0f;
    float feather = 0.0f;
    float zoneX0 = 0.0f;
    float zoneY0 = 0.0f;
    float zoneX1 = 0.0f;
    float zoneY1 = 0.0f;
    float outOriginX = 0.0f;
    float outOriginY = 0.0f;
};

struct ImageHdrToneMapParams {
    float headroom = 4.0f;
    float gamutCompression = 0.5f;
    float _pad0 = 0.0f;
    float _pad1 = 0.0f;
};

// Resampling along one axis: output texel i reads around input texel
// coordinate (i + 0.5) × inputPerOutput − 0.5 + offset. `lanczos` non-zero:
// Lanczos-2 with its support widened by inputPerOutput (a shrinking axis);
// zero: bilinear.
struct ImageResampleParams {
    std::uint32_t vertical = 0;
    std::uint32_t lanczos = 0;
    float inputPerOutput = 1.0f;
    float offset = 0.0f;
};

struct ImageOrientParams {
    std::uint32_t quarterTurns = 0;
    std::uint32_t _pad0 = 0;
    std::uint32_t _pad1 = 0;
    std::uint32_t _pad2 = 0;
};

inline constexpr std::uint32_t imageTransferPq = 0;
inline constexpr std::uint32_t imageTransferHlg = 1;

// A P010 HDR frame to BT.709-primaries light scaled so that 203 cd/m² is
// 1.0; `linearOutput` zero: sRGB-encoded keeping the sign.
struct ImageHdrDecodeParams {
    std::uint32_t transfer = imageTransferPq;
    std::uint32_t isFullRange = 0;
    std::uint32_t linearOutput = 0;
    std::uint32_t _pad0 = 0;
};

// Output texel (x, y) shows input texel (x − srcOriginX, y − srcOriginY)
// over opaque black; black where the input has none.
struct ImageCompositeParams {
    float srcOriginX = 0.0f;
    float srcOriginY = 0.0f;
    float _pad0 = 0.0f;
    float _pad1 = 0.0f;
};

// The look preview's plain sharpening: `amount` 0..1 (clamped by the
// kernel) moves each channel's weight from −amp/8 to −amp/5.
struct PreviewCasParams {
    float amount = 0.0f;
    float _pad0 = 0.0f;
    float _pad1 = 0.0f;
    float _pad2 = 0.0f;
};

// Skin smoothing of a look inside the face mask (texture 1): `amount` is
// the look's skin amount times the strength, taps lie `radius` pixels
// apart.
struct LookSkinSmoothParams {
    float amount = 0.0f;
    float radius = 1.0f;
    float _pad0 = 0.0f;
    float _pad1 = 0.0f;
};

// One face as four ellipses (face, one eye, the other eye, mouth), each
// (centre x, centre y, half width, half height) in output texel
// coordinates (top-left origin, texel centres at +0.5). With `accumulate`
// non-zero the output already holds the mask of earlier faces and keeps
// the per-pixel maximum; zero starts from black.
inline constexpr std::size_t lookFaceMaskMaximumFaces = 3;
struct LookFaceMaskParams {
    float ellipses[4][4] = {};
    std::uint32_t accumulate = 0;
    std::uint32_t _pad0 = 0;
    std::uint32_t _pad1 = 0;
    std::uint32_t _pad2 = 0;
};

// The cube pass of a look: the base (texture 0) mapped by domainScale ×
// (c − domainMinimum), clamped, looked up trilinearly in the cube (texture
// 1: dimension² × dimension texels, entry r + g·N at column, b at row),
// blended from the base by `strength` and clamped.
struct LookCubeParams {
    float domainMinimum[4] = {};
    float domainScale[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    float strength = 1.0f;
    std::uint32_t dimension = 2;
    float _pad0 = 0.0f;
    float _pad1 = 0.0f;
};

static_assert(sizeof(float) == 4);
static_assert(sizeof(ImageBoundsParams) == 32 && std::is_trivially_copyable_v<ImageBoundsParams>);
static_assert(offsetof(ImageBoundsParams, x0) == 0 && offsetof(ImageBoundsParams, y0) == 4);
static_assert(offsetof(ImageBoundsParams, x1) == 8 && offsetof(ImageBoundsParams, y1) == 12);
static_assert(offsetof(ImageBoundsParams, outOriginX) == 16 && offsetof(ImageBoundsParams, outOriginY) == 20);
static_assert(offsetof(ImageBoundsParams, srcOriginX) == 24 && offsetof(ImageBoundsParams, srcOriginY) == 28);

static_assert(sizeof(ImageCleanParams) == 16 && std::is_trivially_copyable_v<ImageCleanParams>);
static_assert(offsetof(ImageCleanParams, denoise) == 0 && offsetof(ImageCleanParams, deband) == 4);
static_assert(offsetof(ImageCleanParams, parity) == 8 && offsetof(ImageCleanParams, chroma) == 12);

static_assert(sizeof(ImageCasParams) == 16 && std::is_trivially_copyable_v<ImageCasParams>);
static_assert(offsetof(ImageCasParams, sharpness) == 0 && offsetof(ImageCasParams, antiRinging) == 4);
static_assert(offsetof(ImageCasParams, hudProtect) == 8 && offsetof(ImageCasParams, skinProtect) == 12);

static_assert(sizeof(ImagePictureParams) == 48 && std::is_trivially_copyable_v<ImagePictureParams>);
static_assert(offsetof(ImagePictureParams, p0) == 0 && offsetof(ImagePictureParams, p1) == 16);
static_assert(offsetof(ImagePictureParams, p2) == 32);

static_assert(sizeof(ImageSplitCompareParams) == 40 && std::is_trivially_copyable_v<ImageSplitCompareParams>);
static_assert(offsetof(ImageSplitCompareParams, mode) == 0 && offsetof(ImageSplitCompareParams, splitCoord) == 4);
static_assert(offsetof(ImageSplitCompareParams, heatGain) == 8 && offsetof(ImageSplitCompareParams, feather) == 12);
static_assert(offsetof(ImageSplitCompareParams, zoneX0) == 16 && offsetof(ImageSplitCompareParams, zoneY0) == 20);
static_assert(offsetof(ImageSplitCompareParams, zoneX1) == 24 && offsetof(ImageSplitCompareParams, zoneY1) == 28);
static_assert(offsetof(ImageSplitCompareParams, outOriginX) == 32 &&
              offsetof(ImageSplitCompareParams, outOriginY) == 36);

static_assert(sizeof(ImageHdrToneMapParams) == 16 && std::is_trivially_copyable_v<ImageHdrToneMapParams>);
static_assert(offsetof(ImageHdrToneMapParams, headroom) == 0 &&
              offsetof(ImageHdrToneMapParams, gamutCompression) == 4);
static_assert(offsetof(ImageHdrToneMapParams, _pad0) == 8 && offsetof(ImageHdrToneMapParams, _pad1) == 12);

static_assert(sizeof(ImageResampleParams) == 16 && std::is_trivially_copyable_v<ImageResampleParams>);
static_assert(offsetof(ImageResampleParams, vertical) == 0 && offsetof(ImageResampleParams, lanczos) == 4);
static_assert(offsetof(ImageResampleParams, inputPerOutput) == 8 && offsetof(ImageResampleParams, offset) == 12);

static_assert(sizeof(ImageOrientParams) == 16 && std::is_trivially_copyable_v<ImageOrientParams>);
static_assert(offsetof(ImageOrientParams, quarterTurns) == 0 && offsetof(ImageOrientParams, _pad0) == 4);
static_assert(offsetof(ImageOrientParams, _pad1) == 8 && offsetof(ImageOrientParams, _pad2) == 12);

static_assert(sizeof(ImageHdrDecodeParams) == 16 && std::is_trivially_copyable_v<ImageHdrDecodeParams>);
static_assert(offsetof(ImageHdrDecodeParams, transfer) == 0 && offsetof(ImageHdrDecodeParams, isFullRange) == 4);
static_assert(offsetof(ImageHdrDecodeParams, linearOutput) == 8 && offsetof(ImageHdrDecodeParams, _pad0) == 12);

static_assert(sizeof(ImageCompositeParams) == 16 && std::is_trivially_copyable_v<ImageCompositeParams>);
static_assert(offsetof(ImageCompositeParams, srcOriginX) == 0 && offsetof(ImageCompositeParams, srcOriginY) == 4);
static_assert(offsetof(ImageCompositeParams, _pad0) == 8 && offsetof(ImageCompositeParams, _pad1) == 12);

static_assert(sizeof(PreviewCasParams) == 16 && std::is_trivially_copyable_v<PreviewCasParams>);
static_assert(offsetof(PreviewCasParams, amount) == 0 && offsetof(PreviewCasParams, _pad0) == 4);
static_assert(offsetof(PreviewCasParams, _pad1) == 8 && offsetof(PreviewCasParams, _pad2) == 12);

static_assert(sizeof(LookSkinSmoothParams) == 16 && std::is_trivially_copyable_v<LookSkinSmoothParams>);
static_assert(offsetof(LookSkinSmoothParams, amount) == 0 && offsetof(LookSkinSmoothParams, radius) == 4);
static_assert(offsetof(LookSkinSmoothParams, _pad0) == 8 && offsetof(LookSkinSmoothParams, _pad1) == 12);

static_assert(sizeof(LookFaceMaskParams) == 80 && std::is_trivially_copyable_v<LookFaceMaskParams>);
static_assert(offsetof(LookFaceMaskParams, ellipses) == 0 && offsetof(LookFaceMaskParams, accumulate) == 64);
static_assert(offsetof(LookFaceMaskParams, _pad0) == 68 && offsetof(LookFaceMaskParams, _pad2) == 76);

static_assert(sizeof(LookCubeParams) == 48 && std::is_trivially_copyable_v<LookCubeParams>);
static_assert(offsetof(LookCubeParams, domainMinimum) == 0 && offsetof(LookCubeParams, domainScale) == 16);
static_assert(offsetof(LookCubeParams, strength) == 32 && offsetof(LookCubeParams, dimension) == 36);
static_assert(offsetof(LookCubeParams, _pad0) == 40 && offsetof(LookCubeParams, _pad1) == 44);

}  // namespace framewell::platform::compute
