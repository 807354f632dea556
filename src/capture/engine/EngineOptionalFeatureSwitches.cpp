#include "capture/engine/EngineOptionalFeatureSwitches.h"

#include "capture/engine/EngineReplayBuffer.h"

namespace framewell {

bool EngineOptionalFeatureSwitches::isReplayBuffering() const {
    return replay_.isBuffering();
}

void EngineOptionalFeatureSwitches::applyReplayEnabled(bool enabled) {
    if (enabled) {
        replay_.start();
    } else {
        replay_.stop();
    }
}

}  // namespace framewell
