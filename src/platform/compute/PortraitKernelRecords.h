#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Parameter records of the portrait retouching kernels and of the Gaussian
// blur (little-endian 4-byte fields, no gaps).
namespace framewell::platform::compute {

// One axis of a Gaussian blur: `sigma` pixels of standard deviation, taps
// out to three of them, reads clamped to the picture's edge.
struct GaussianBlurParams {
    float sigma = 1.0f;
    std::uint32_t vertical = 0;
    float _pad0 = 0.0f;
    float _pad1 = 0.0f;
};

// Skin smoothing towards the low-pass picture.
struct PortraitSmoothParams {
    float amount = 0.0f;
    float _pad0 = 0.0f;
    float _pad1 = 0.0f;
    float _pad2 = 0.0f;
};

// The face warp: face and eye boxes as (x, y, width, height) in pixels with
// the origin at the picture's lower-left corner, y growing upwards.
struct PortraitShapeParams {
    float face[4] = {};
    float leftEye[4] = {};
    float rightEye[4] = {};
    float slim = 0.0f;
    float eyes = 0.0f;
    float _pad0 = 0.0f;
    float _pad1 = 0.0f;
};

struct PortraitComplexionParams {
    float bright = 0.0f;
    float rosy = 0.0f;
    float _pad0 = 0.0f;
    float _pad1 = 0.0f;
};

static_assert(sizeof(GaussianBlurParams) == 16 && std::is_trivially_copyable_v<GaussianBlurParams>);
static_assert(offsetof(GaussianBlurParams, sigma) == 0 && offsetof(GaussianBlurParams, vertical) == 4);
static_assert(sizeof(PortraitSmoothParams) == 16 && std::is_trivially_copyable_v<PortraitSmoothParams>);
static_assert(sizeof(PortraitShapeParams) == 64 && std::is_trivially_copyable_v<PortraitShapeParams>);
static_assert(offsetof(PortraitShapeParams, leftEye) == 16 && offsetof(PortraitShapeParams, rightEye) == 32);
static_assert(offsetof(PortraitShapeParams, slim) == 48 && offsetof(PortraitShapeParams, eyes) == 52);
static_assert(sizeof(PortraitComplexionParams) == 16 && std::is_trivially_copyable_v<PortraitComplexionParams>);
static_assert(offsetof(PortraitComplexionParams, rosy) == 4);

}  // namespace framewell::platform::compute
