#pragma once

#include "enhance/enhancement/EnhancementUserPreset.h"
#include "imaging/enhancement/EnhancementModuleSwitches.h"

#include <QLatin1StringView>
#include <QUuid>

#include <optional>
#include <vector>

namespace framewell {

namespace platform {
class UserDefaults;
}  // namespace platform

// The enhancement choices kept in the user defaults besides the last profile:
// the user's saved presets, the module switches, whether the virtual camera
// gets enhanced frames, and which saved preset is active. Reading never fails
// and never rewrites a stored value; a damaged or foreign value reads as the
// default. Main thread (the defaults themselves are thread-safe).
class EnhancementUserPresetStore {
public:
    static constexpr QLatin1StringView userPresetsKey{"video_enhancement.user_presets.v1"};
    static constexpr QLatin1StringView moduleSwitchesKey{"video_enhancement.module_switches.v1"};
    static constexpr QLatin1StringView virtualCameraEnhancementKey{"video_enhancement.vcam_enhanced.v1"};
    static constexpr QLatin1StringView activeUserPresetKey{"video_enhancement.active_user_preset.v1"};

    // The most saved presets the list holds; adding one more is refused.
    static constexpr qsizetype maximumUserPresetCount = 100;

    explicit EnhancementUserPresetStore(platform::UserDefaults& defaults);

    // The saved presets in stored order, each with its profile made fit for
    // use (enabled, preset off read as custom, no compare mode; the rotation
    // kept). An element that does not read or whose profile is not valid (a
    // later version's value, a damaged entry) is left out here but stays
    // stored: see saveUserPresets. Empty when nothing usable is stored.
    std::vector<EnhancementUserPreset> loadUserPresets() const;

    // Stores `presets` in order, followed by every stored element that
    // loadUserPresets leaves out, byte for byte as it was, so a preset this
    // version cannot read is never lost. Writes nothing when a preset cannot
    // be encoded (a non-finite number); the previous list then stays.
    void saveUserPresets(const std::vector<EnhancementUserPreset>& presets);

    // The stored module switches; nothing when absent, not a dictionary, or
    // when any value in it is not a Boolean. A missing module reads as off
    // and unknown keys are ignored.
    std::optional<EnhancementModuleSwitches> loadModuleSwitches() const;
    // Stores the seven switches as a dictionary of Booleans.
    void saveModuleSwitches(const EnhancementModuleSwitches& switches);

    // The stored flag; true when absent or not a Boolean.
    bool loadVirtualCameraEnhancement() const;
    void saveVirtualCameraEnhancement(bool enabled);

    // The stored active preset id when it is a UUID text naming one of the
    // presets loadUserPresets gives; nothing otherwise.
    std::optional<QUuid> loadActiveUserPresetID() const;
    // Stores the id's standard text, or removes the entry for nothing.
    void saveActiveUserPresetID(const std::optional<QUuid>& id);

private:
    platform::UserDefaults& defaults_;
};

}  // namespace framewell
