#pragma once

#include "imaging/enhancement/EnhancementProfile.h"

#include <QLatin1StringView>

#include <optional>

namespace framewell {

namespace platform {
class UserDefaults;
}  // namespace platform

// Remembers the last enabled enhancement profile in the user defaults, so the
// enhancement comes back as it was after a restart. The entry is the
// profile's stored form as compact JSON bytes; it is read directly, without
// filling in missing keys, so an entry lacking a required key gives nothing.
class EnhancementPresetStore {
public:
    static constexpr QLatin1StringView storageKey{"video_enhancement.last_profile.v1"};

    explicit EnhancementPresetStore(platform::UserDefaults& defaults);

    // The store over the application's standard user defaults, created on
    // first use and kept for the life of the process.
    static EnhancementPresetStore& shared();

    // The remembered profile, normalised with its rotation kept; nothing when
    // there is no entry, it is not binary data, it does not read or it is not
    // valid. Never rewrites or removes the entry.
    std::optional<EnhancementProfile> load() const;

    // Remembers `profile` when it is enabled and normalises to a valid one;
    // anything else leaves the previous entry. Writes only when the bytes
    // differ from what is stored.
    void save(const EnhancementProfile& profile);

    // The profile made fit for storage: enabled, preset off becomes custom,
    // no compare mode and, unless `keepRotation`, no rotation. Nothing when
    // the result is not valid: nothing is clamped, an out-of-range value
    // makes the whole profile unusable. Pure; any thread.
    static std::optional<EnhancementProfile> normalize(const EnhancementProfile& profile, bool keepRotation);

private:
    platform::UserDefaults& defaults_;
};

}  // namespace framewell
