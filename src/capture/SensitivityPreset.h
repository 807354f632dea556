#pragma once

#include "platform/DecodeError.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <expected>

namespace framewell {

namespace platform {
class UserDefaults;
}

// A named snapshot of the capture engine's highlight-detection settings.
// Each setting field mirrors the engine setting of the same name with the
// "hl" prefix (audioEnabled <-> hlAudioEnabled). Lists tell presets apart by
// `id`.
struct SensitivityPreset {
    static constexpr const char* defaultsKey = "sensitivityPresets";

    QUuid id;
    QString name;
    bool audioEnabled = false;
    double audioSensitivity = 0;
    bool visualEnabled = false;
    double visualSensitivity = 0;
    bool randomEnabled = false;
    int randomMinutes = 0;
    int cooldownSeconds = 0;

    // Every key is required; unknown keys are ignored.
    static std::expected<SensitivityPreset, DecodeError> fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    // False when a sensitivity is not a finite number; such a preset has no
    // JSON form (it would be written as null and never read back).
    bool isEncodable() const;

    // Replaces the stored list with `presets`, in order, as the data of one
    // JSON array. When any preset cannot be encoded nothing is written, the
    // previous list stays, and the result is false.
    static bool saveAll(const QList<SensitivityPreset>& presets, platform::UserDefaults& defaults);
    static bool saveAll(const QList<SensitivityPreset>& presets);

    // The stored list; empty when nothing is stored or when any element does
    // not decode. There are no built-in presets.
    static QList<SensitivityPreset> loadAll(const platform::UserDefaults& defaults);
    static QList<SensitivityPreset> loadAll();
};

}  // namespace framewell
