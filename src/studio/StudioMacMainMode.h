#pragma once

#include "platform/RawValue.h"

namespace framewell {

// The two workspaces of the main window.
enum class StudioMacMainMode { single, director };

inline constexpr RawValueTable<StudioMacMainMode, 2> studioMacMainModeRawValues{{
    {StudioMacMainMode::single, "single"},
    {StudioMacMainMode::director, "director"},
}};

inline QString rawValue(StudioMacMainMode mode) { return rawValueIn(studioMacMainModeRawValues, mode); }
template <>
inline std::optional<StudioMacMainMode> fromRawValue<StudioMacMainMode>(QStringView text) {
    return fromRawValueIn(studioMacMainModeRawValues, text);
}

}  // namespace framewell
