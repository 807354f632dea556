#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Parameter records of the enhancement kernels, written byte for byte by
// the renderer and read by every backend (little-endian 4-byte fields, no
// gaps), so their layout is fixed here and checked at compile time.
namespace framewell::platform::compute {

struct IngestParams {
    std::uint32_t srcWidth = 1;
    std::uint32_t srcHeight = 1;
    std::uint32_t dstWidth = 1;
    std::uint32_t dstHeight = 1;
    std::uint32_t quarterTurns = 0;
    std::uint32_t isFullRange = 0;
    std::uint32_t isYuvs = 0;
    std::uint32_t isBt601 = 0;
};

struct CleanParams {
    float denoise = 0.0f;
    float deband = 0.0f;
    float parity = 0.0f;
    float chromaDenoise = 0.0f;
};

struct FxaaParams {
    std::uint32_t algo = 0;
    std::uint32_t quality = 0;
    std::uint32_t temporalMode = 0;
    std::uint32_t hasHistory = 0;
};

struct PostParams {
    float sharpness = 0.0f;
    float antiRinging = 0.0f;
    float hudProtect = 0.0f;
    float skinProtect = 0.0f;
    float shadowLift = 0.0f;
    float highlightProtect = 0.0f;
    float clarity = 0.0f;
    float vibrance = 0.0f;
    float chromaKeep = 0.0f;
    float strengthMix = 0.0f;
    float pictureEnabled = 0.0f;
    float hueShift = 0.0f;
    float neutralBalance = 0.0f;
    float lumaKeep = 0.0f;
    float localCompression = 0.0f;
    float temporalStability = 0.0f;
    std::uint32_t runCas = 0;
    std::uint32_t runPicture = 0;
    std::uint32_t _pad0 = 0;
    std::uint32_t _pad1 = 0;
};

struct FrameGenParams {
    float baseAlpha = 0.0f;
    float hudProtect = 0.0f;
    float motionTolerance = 0.0f;
    std::uint32_t flags = 0;
};

struct ComposeParams {
    float contentOriginX = 0.0f;
    float contentOriginY = 0.0f;
    float contentSizeW = 1.0f;
    float contentSizeH = 1.0f;
    float zoneX0 = 0.0f;
    float zoneY0 = 0.0f;
    float zoneX1 = 0.0f;
    float zoneY1 = 0.0f;
    std::uint32_t compareMode = 0;
    std::uint32_t showOutline = 0;
    float splitPosition = 0.5f;
    float featherPx = 1.0f;
};

// Frame-generation flag bits.
inline constexpr std::uint32_t frameGenHaloGuard = 1u;
inline constexpr std::uint32_t frameGenAutoHudLock = 2u;
inline constexpr std::uint32_t frameGenSceneCutGuard = 4u;

static_assert(sizeof(float) == 4);
static_assert(sizeof(IngestParams) == 32 && std::is_trivially_copyable_v<IngestParams>);
static_assert(offsetof(IngestParams, srcWidth) == 0 && offsetof(IngestParams, srcHeight) == 4);
static_assert(offsetof(IngestParams, dstWidth) == 8 && offsetof(IngestParams, dstHeight) == 12);
static_assert(offsetof(IngestParams, quarterTurns) == 16 && offsetof(IngestParams, isFullRange) == 20);
static_assert(offsetof(IngestParams, isYuvs) == 24 && offsetof(IngestParams, isBt601) == 28);

static_assert(sizeof(CleanParams) == 16 && std::is_trivially_copyable_v<CleanParams>);
static_assert(offsetof(CleanParams, denoise) == 0 && offsetof(CleanParams, deband) == 4);
static_assert(offsetof(CleanParams, parity) == 8 && offsetof(CleanParams, chromaDenoise) == 12);

static_assert(sizeof(FxaaParams) == 16 && std::is_trivially_copyable_v<FxaaParams>);
static_assert(offsetof(FxaaParams, algo) == 0 && offsetof(FxaaParams, quality) == 4);
static_assert(offsetof(FxaaParams, temporalMode) == 8 && offsetof(FxaaParams, hasHistory) == 12);

static_assert(sizeof(PostParams) == 80 && std::is_trivially_copyable_v<PostParams>);
static_assert(offsetof(PostParams, sharpness) == 0 && offsetof(PostParams, antiRinging) == 4);
static_assert(offsetof(PostParams, hudProtect) == 8 && offsetof(PostParams, skinProtect) == 12);
static_assert(offsetof(PostParams, shadowLift) == 16 && offsetof(PostParams, highlightProtect) == 20);
static_assert(offsetof(PostParams, clarity) == 24 && offsetof(PostParams, vibrance) == 28);
static_assert(offsetof(PostParams, chromaKeep) == 32 && offsetof(PostParams, strengthMix) == 36);
static_assert(offsetof(PostParams, pictureEnabled) == 40 && offsetof(PostParams, hueShift) == 44);
static_assert(offsetof(PostParams, neutralBalance) == 48 && offsetof(PostParams, lumaKeep) == 52);
static_assert(offsetof(PostParams, localCompression) == 56 && offsetof(PostParams, temporalStability) == 60);
static_assert(offsetof(PostParams, runCas) == 64 && offsetof(PostParams, runPicture) == 68);
static_assert(offsetof(PostParams, _pad0) == 72 && offsetof(PostParams, _pad1) == 76);

static_assert(sizeof(FrameGenParams) == 16 && std::is_trivially_copyable_v<FrameGenParams>);
static_assert(offsetof(FrameGenParams, baseAlpha) == 0 && offsetof(FrameGenParams, hudProtect) == 4);
static_assert(offsetof(FrameGenParams, motionTolerance) == 8 && offsetof(FrameGenParams, flags) == 12);

static_assert(sizeof(ComposeParams) == 48 && std::is_trivially_copyable_v<ComposeParams>);
static_assert(offsetof(ComposeParams, contentOriginX) == 0 && offsetof(ComposeParams, contentOriginY) == 4);
static_assert(offsetof(ComposeParams, contentSizeW) == 8 && offsetof(ComposeParams, contentSizeH) == 12);
static_assert(offsetof(ComposeParams, zoneX0) == 16 && offsetof(ComposeParams, zoneY0) == 20);
static_assert(offsetof(ComposeParams, zoneX1) == 24 && offsetof(ComposeParams, zoneY1) == 28);
static_assert(offsetof(ComposeParams, compareMode) == 32 && offsetof(ComposeParams, showOutline) == 36);
static_assert(offsetof(ComposeParams, splitPosition) == 40 && offsetof(ComposeParams, featherPx) == 44);

}  // namespace framewell::platform::compute
