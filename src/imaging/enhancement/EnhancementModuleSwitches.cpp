#include "imaging/enhancement/EnhancementModuleSwitches.h"

#include <array>
#include <utility>

namespace framewell {

namespace {

using SwitchField = bool EnhancementModuleSwitches::*;

constexpr std::array<std::pair<const char*, SwitchField>, 7> switchFields{{
    {"frameGen", &EnhancementModuleSwitches::frameGen},
    {"superResolution", &EnhancementModuleSwitches::superResolution},
    {"clean", &EnhancementModuleSwitches::clean},
    {"detail", &EnhancementModuleSwitches::detail},
    {"hdr", &EnhancementModuleSwitches::hdr},
    {"picture", &EnhancementModuleSwitches::picture},
    {"exclusion", &EnhancementModuleSwitches::exclusion},
}};

}  // namespace

EnhancementModuleSwitches EnhancementModuleSwitches::fromDictionary(const QMap<QString, bool>& dictionary) {
    EnhancementModuleSwitches switches;
    for (const auto& [key, field] : switchFields) {
        switches.*field = dictionary.value(QString::fromLatin1(key), false);
    }
    return switches;
}

QMap<QString, bool> EnhancementModuleSwitches::dictionary() const {
    QMap<QString, bool> result;
    for (const auto& [key, field] : switchFields) {
        result.insert(QString::fromLatin1(key), this->*field);
    }
    return result;
}

}  // namespace framewell
