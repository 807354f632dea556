#pragma once

#include "KernelTestImage.h"

#include "platform/compute/KernelLibrary.h"

#include <span>
#include <vector>

namespace framewell::platform::compute {
namespace baseline {
std::span<const KernelDefinition> enhancementKernels();
}  // namespace baseline

namespace test {

// The enhancement library this processor runs and its baseline build, so
// that golden tables check both instruction-set builds on an x86-64-v3
// machine.
inline std::vector<KernelLibrary> enhancementBuilds() {
    return {KernelLibrary::enhancement(), KernelLibrary("baseline", baseline::enhancementKernels())};
}

// Every channel of every texel the same.
inline bool identical(const KernelTestImage& a, const KernelTestImage& b) { return imagesNear(a, b, 0.0f); }

}  // namespace test
}  // namespace framewell::platform::compute
