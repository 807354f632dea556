#pragma once

#include "platform/RawValue.h"

#include <cstddef>

namespace framewell {

// Why the renderer restarted its temporal pipeline (a new epoch), or why a
// frame's timing or picture asks for such a restart. `none` asks for nothing.
enum class SpatialResetReason {
    none,
    sourceSwitch,
    extentOrFormatChange,
    frameDropDiscontinuity,
    sceneCut,
    pauseResume,
    structureChange,
    budgetTripped,
    gpuFailure,
};

inline constexpr std::size_t spatialResetReasonCount = 9;

inline constexpr RawValueTable<SpatialResetReason, spatialResetReasonCount> spatialResetReasonRawValues{{
    {SpatialResetReason::none, "none"},
    {SpatialResetReason::sourceSwitch, "sourceSwitch"},
    {SpatialResetReason::extentOrFormatChange, "extentOrFormatChange"},
    {SpatialResetReason::frameDropDiscontinuity, "frameDropDiscontinuity"},
    {SpatialResetReason::sceneCut, "sceneCut"},
    {SpatialResetReason::pauseResume, "pauseResume"},
    {SpatialResetReason::structureChange, "structureChange"},
    {SpatialResetReason::budgetTripped, "budgetTripped"},
    {SpatialResetReason::gpuFailure, "gpuFailure"},
}};

inline QString rawValue(SpatialResetReason value) { return rawValueIn(spatialResetReasonRawValues, value); }
template <>
inline std::optional<SpatialResetReason> fromRawValue<SpatialResetReason>(QStringView text) {
    return fromRawValueIn(spatialResetReasonRawValues, text);
}

}  // namespace framewell
