#pragma once

#include "imaging/looks/LUTPreviewConfiguration.h"

#include <bit>
#include <cstdint>
#include <memory>

namespace framewell {

// Identifies one attempt at the preview effects: the frame's presentation
// generation and the settings that shape the result. Floats are compared by
// bit pattern; the look by object identity (held, so the identity cannot be
// reused by another look while the key lives).
struct MacPreviewEffectsConfigurationKey {
    std::uint64_t sourceGeneration = 0;
    std::shared_ptr<const LUTCoreImageEffect> effect;
    std::uint32_t strength = 0;
    std::uint32_t cas = 0;
    bool fxaa = false;

    static MacPreviewEffectsConfigurationKey make(std::uint64_t generation,
                                                  const LUTPreviewConfiguration& configuration) {
        return {generation, configuration.effect, std::bit_cast<std::uint32_t>(configuration.strength),
                std::bit_cast<std::uint32_t>(configuration.cas), configuration.fxaa};
    }

    friend bool operator==(const MacPreviewEffectsConfigurationKey&,
                           const MacPreviewEffectsConfigurationKey&) = default;
};

}  // namespace framewell
