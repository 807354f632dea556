#pragma once

#include "platform/RawValue.h"

#include <cstddef>

namespace framewell {

// Why a frame does not go through the enhancement chain. The declared order
// is the numbering (0 to 18) used wherever reasons are counted or sent as
// numbers; the raw values are the case names. An absent optional reason
// means nothing bypasses the frame.
enum class SpatialPreviewBypass {
    disabled,
    unsupportedDevice,
    sourceChanged,
    invalidExtent,
    noUpscale,
    aspectRatioMismatch,
    scaleLimit,
    pixelBudget,
    unsupportedColor,
    invalidTime,
    oldFrame,
    outOfOrder,
    busy,
    overBudget,
    incompatibleEffects,
    unsupportedTexture,
    invalidCommandBuffer,
    resourceCreationFailed,
    gpuFailure,
};

inline constexpr std::size_t spatialPreviewBypassCount = 19;

inline constexpr RawValueTable<SpatialPreviewBypass, spatialPreviewBypassCount> spatialPreviewBypassRawValues{{
    {SpatialPreviewBypass::disabled, "disabled"},
    {SpatialPreviewBypass::unsupportedDevice, "unsupportedDevice"},
    {SpatialPreviewBypass::sourceChanged, "sourceChanged"},
    {SpatialPreviewBypass::invalidExtent, "invalidExtent"},
    {SpatialPreviewBypass::noUpscale, "noUpscale"},
    {SpatialPreviewBypass::aspectRatioMismatch, "aspectRatioMismatch"},
    {SpatialPreviewBypass::scaleLimit, "scaleLimit"},
    {SpatialPreviewBypass::pixelBudget, "pixelBudget"},
    {SpatialPreviewBypass::unsupportedColor, "unsupportedColor"},
    {SpatialPreviewBypass::invalidTime, "invalidTime"},
    {SpatialPreviewBypass::oldFrame, "oldFrame"},
    {SpatialPreviewBypass::outOfOrder, "outOfOrder"},
    {SpatialPreviewBypass::busy, "busy"},
    {SpatialPreviewBypass::overBudget, "overBudget"},
    {SpatialPreviewBypass::incompatibleEffects, "incompatibleEffects"},
    {SpatialPreviewBypass::unsupportedTexture, "unsupportedTexture"},
    {SpatialPreviewBypass::invalidCommandBuffer, "invalidCommandBuffer"},
    {SpatialPreviewBypass::resourceCreationFailed, "resourceCreationFailed"},
    {SpatialPreviewBypass::gpuFailure, "gpuFailure"},
}};

inline QString rawValue(SpatialPreviewBypass value) { return rawValueIn(spatialPreviewBypassRawValues, value); }
template <>
inline std::optional<SpatialPreviewBypass> fromRawValue<SpatialPreviewBypass>(QStringView text) {
    return fromRawValueIn(spatialPreviewBypassRawValues, text);
}

// The reason's number, for counters indexed by reason and for reports.
constexpr int spatialPreviewBypassNumber(SpatialPreviewBypass value) { return static_cast<int>(value); }

}  // namespace framewell
