#pragma once

#include "imaging/enhancement/EnhancementEnums.h"

#include <QString>
#include <QUuid>

#include <variant>

namespace framewell {

// One entry of the preset menu: a built-in preset or a user preset by id.
struct EnhancementPresetChoice {
    std::variant<EnhancementPreset, QUuid> kind = EnhancementPreset::off;
    QString title;
    QString subtitle;
    bool isSelected = false;

    bool isBuiltIn() const { return std::holds_alternative<EnhancementPreset>(kind); }

    friend bool operator==(const EnhancementPresetChoice&, const EnhancementPresetChoice&) = default;
};

}  // namespace framewell
