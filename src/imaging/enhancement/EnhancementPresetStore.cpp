#include "imaging/enhancement/EnhancementPresetStore.h"

#include "platform/JsonWriter.h"
#include "platform/UserDefaults.h"

#include <QJsonDocument>

namespace framewell {

EnhancementPresetStore::EnhancementPresetStore(platform::UserDefaults& defaults) : defaults_(defaults) {}

EnhancementPresetStore& EnhancementPresetStore::shared() {
    static EnhancementPresetStore store(platform::UserDefaults::standard());
    return store;
}

std::optional<EnhancementProfile> EnhancementPresetStore::load() const {
    const std::optional<QByteArray> stored = defaults_.bytesValue(QString(storageKey));
    if (!stored) {
        return std::nullopt;
    }
    const QJsonDocument document = QJsonDocument::fromJson(*stored);
    if (!document.isObject()) {
        return std::nullopt;
    }
    const std::expected<EnhancementProfile, DecodeError> profile = EnhancementProfile::fromJson(document.object());
    if (!profile) {
        return std::nullopt;
    }
    return normalize(*profile, true);
}

void EnhancementPresetStore::save(const EnhancementProfile& profile) {
    // A switched-off enhancement keeps the last profile the user had on.
    if (!profile.enabled) {
        return;
    }
    const std::optional<EnhancementProfile> normalized = normalize(profile, true);
    if (!normalized) {
        return;
    }
    const std::expected<QByteArray, platform::JsonWriter::Error> bytes =
        platform::JsonWriter::write(normalized->toJson());
    if (!bytes) {
        return;
    }
    const QString key(storageKey);
    if (defaults_.bytesValue(key) == *bytes) {
        return;
    }
    defaults_.set(key, *bytes);
}

std::optional<EnhancementProfile> EnhancementPresetStore::normalize(const EnhancementProfile& profile,
                                                                     bool keepRotation) {
    EnhancementProfile result = profile;
    result.enabled = true;
    if (result.preset == EnhancementPreset::off) {
        result.preset = EnhancementPreset::custom;
    }
    // A compare view belongs to one viewing session, never to a kept look;
    // rotation follows the stored picture but not a shared file.
    result.compareMode = EnhancementCompareMode::off;
    if (!keepRotation) {
        result.rotationQuarterTurns = 0;
    }
    if (!result.isValid()) {
        return std::nullopt;
    }
    return result;
}

}  // namespace framewell
