#pragma once

#include "platform/RawValue.h"

#include <QString>

namespace framewell {

// The account's home region: which set of account services serves it.
enum class AccountRegion {
    global,
    cn,
};

inline constexpr RawValueTable<AccountRegion, 2> accountRegionRawValues{{
    {AccountRegion::global, "global"},
    {AccountRegion::cn, "cn"},
}};

inline QString rawValue(AccountRegion region) { return rawValueIn(accountRegionRawValues, region); }
template <>
inline std::optional<AccountRegion> fromRawValue<AccountRegion>(QStringView text) {
    return fromRawValueIn(accountRegionRawValues, text);
}

}  // namespace framewell
