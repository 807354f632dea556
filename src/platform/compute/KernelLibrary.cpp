#include "platform/compute/KernelLibrary.h"

#include <span>

namespace framewell::platform::compute {

namespace x86_64_v3 {
std::span<const KernelDefinition> enhancementKernels();
std::span<const KernelDefinition> enhancementImageKernels();
}  // namespace x86_64_v3
namespace baseline {
std::span<const KernelDefinition> enhancementKernels();
std::span<const KernelDefinition> enhancementImageKernels();
}  // namespace baseline

namespace {

bool runsV3() {
#if defined(RAVIK_KERNELS_HAVE_V3)
    static const bool v3 = __builtin_cpu_supports("x86-64-v3");
    return v3;
#else
    return false;
#endif
}

}  // namespace

const KernelDefinition* KernelLibrary::find(std::string_view entryPoint) const {
    for (const KernelDefinition& kernel : kernels_) {
        if (kernel.name == entryPoint) {
            return &kernel;
        }
    }
    return nullptr;
}

std::string_view KernelLibrary::instructionSet() { return runsV3() ? "x86-64-v3" : "baseline"; }

const KernelLibrary& KernelLibrary::enhancement() {
#if defined(RAVIK_KERNELS_HAVE_V3)
    static const KernelLibrary library("enhancement",
                                       runsV3() ? x86_64_v3::enhancementKernels() : baseline::enhancementKernels());
#else
    static const KernelLibrary library("enhancement", baseline::enhancementKernels());
#endif
    return library;
}

const KernelLibrary& KernelLibrary::enhancementImage() {
#if defined(RAVIK_KERNELS_HAVE_V3)
    static const KernelLibrary library(
        "enhancement-image", runsV3() ? x86_64_v3::enhancementImageKernels() : baseline::enhancementImageKernels());
#else
    static const KernelLibrary library("enhancement-image", baseline::enhancementImageKernels());
#endif
    return library;
}

}  // namespace framewell::platform::compute
