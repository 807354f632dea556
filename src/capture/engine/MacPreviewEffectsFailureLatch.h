#pragma once

#include "capture/engine/MacPreviewEffectsConfigurationKey.h"

#include <optional>

namespace framewell {

// Remembers which effects configuration failed, so that a failing
// configuration is not tried again on every frame; any change of the key
// allows a new attempt.
class MacPreviewEffectsFailureLatch {
public:
    using Key = MacPreviewEffectsConfigurationKey;

    // Whether `key` may be tried; a new key forgets the earlier failure.
    bool shouldAttempt(const Key& key) {
        if (!activeKey || !(*activeKey == key)) {
            activeKey = key;
            failedKey.reset();
        }
        return !(failedKey && *failedKey == key);
    }

    // Marks `key` as failed when it is the one being tried.
    void recordFailure(const Key& key) {
        if (activeKey && *activeKey == key) {
            failedKey = key;
        }
    }

    void clear() {
        activeKey.reset();
        failedKey.reset();
    }

    std::optional<Key> activeKey;
    std::optional<Key> failedKey;
};

}  // namespace framewell
