#pragma once

#include "platform/RawValue.h"

namespace framewell {

// The movie file container.
// The raw value is the stored form and the identity in lists.
enum class ContainerFormat { mov, mp4 };

inline constexpr RawValueTable<ContainerFormat, 2> containerFormatRawValues{{
    {ContainerFormat::mov, "MOV"},
    {ContainerFormat::mp4, "MP4"},
}};

inline QString rawValue(ContainerFormat value) { return rawValueIn(containerFormatRawValues, value); }
template <>
inline std::optional<ContainerFormat> fromRawValue<ContainerFormat>(QStringView text) {
    return fromRawValueIn(containerFormatRawValues, text);
}

}  // namespace framewell
