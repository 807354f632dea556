#pragma once

#include "platform/DecodeError.h"
#include "platform/RawValue.h"

#include <QJsonObject>
#include <QString>

#include <expected>
#include <optional>

namespace framewell {

enum class EnhancementModuleDisplayState { off, active, standby, blocked };

inline constexpr RawValueTable<EnhancementModuleDisplayState, 4> enhancementModuleDisplayStateRawValues{{
    {EnhancementModuleDisplayState::off, "off"},
    {EnhancementModuleDisplayState::active, "active"},
    {EnhancementModuleDisplayState::standby, "standby"},
    {EnhancementModuleDisplayState::blocked, "blocked"},
}};

inline QString rawValue(EnhancementModuleDisplayState value) {
    return rawValueIn(enhancementModuleDisplayStateRawValues, value);
}
template <>
inline std::optional<EnhancementModuleDisplayState> fromRawValue<EnhancementModuleDisplayState>(QStringView text) {
    return fromRawValueIn(enhancementModuleDisplayStateRawValues, text);
}

// One row of the enhancement panel.
struct EnhancementModuleState {
    QString id;
    bool requested = false;
    EnhancementModuleDisplayState state = EnhancementModuleDisplayState::off;
    std::optional<QString> reason;
    std::optional<QString> note;

    static std::expected<EnhancementModuleState, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    friend bool operator==(const EnhancementModuleState&, const EnhancementModuleState&) = default;
};

}  // namespace framewell
