#pragma once

#include "platform/compute/kernels/KernelDispatch.h"

#include <cstddef>
#include <span>
#include <string_view>

namespace framewell::platform::compute {

// One kernel of a library: its entry-point name, its CPU implementation,
// the size of the parameter record it takes (0: none) and how many
// textures it binds.
struct KernelDefinition {
    std::string_view name;
    KernelFunction cpu = nullptr;
    std::size_t recordSize = 0;
    int textureCount = 0;
};

// A named set of kernels, looked up by entry-point name. The CPU code of
// every kernel is built twice, for x86-64-v3 and for the baseline, and the
// library picks the build the processor runs at first use.
class KernelLibrary {
public:
    KernelLibrary(std::string_view name, std::span<const KernelDefinition> kernels) : name_(name), kernels_(kernels) {}

    std::string_view name() const { return name_; }
    std::span<const KernelDefinition> kernels() const { return kernels_; }
    const KernelDefinition* find(std::string_view entryPoint) const;

    // The enhancement preview program: ingest, clean, anti-aliasing,
    // Lanczos, detail and picture, frame generation, compose.
    static const KernelLibrary& enhancement();
    // The whole-image kernels of the still export and the HDR tone map.
    static const KernelLibrary& enhancementImage();
    // "x86-64-v3" or "baseline": the kernel build this processor runs.
    static std::string_view instructionSet();

private:
    std::string_view name_;
    std::span<const KernelDefinition> kernels_;
};

}  // namespace framewell::platform::compute
