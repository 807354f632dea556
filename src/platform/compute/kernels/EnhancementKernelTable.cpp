#include "platform/compute/EnhancementKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"

#include <array>

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

std::span<const KernelDefinition> enhancementKernels() {
    static constexpr std::array table{
        KernelDefinition{"ravikIngestNV12", &ingestNV12, sizeof(IngestParams), 3},
        KernelDefinition{"ravikIngestPacked422", &ingestPacked422, sizeof(IngestParams), 2},
        KernelDefinition{"ravikIngestBGRA", &ingestBGRA, sizeof(IngestParams), 2},
        KernelDefinition{"ravikIngestP010", &ingestP010, sizeof(IngestParams), 3},
        KernelDefinition{"ravikCleanDenoiseDeband", &cleanDenoiseDeband, sizeof(CleanParams), 2},
        KernelDefinition{"ravikLanczosScale", &lanczosScale, 0, 2},
        KernelDefinition{"ravikSpatialScale", &spatialScale, 0, 2},
        KernelDefinition{"ravikFxaa", &fxaa, sizeof(FxaaParams), 3},
        KernelDefinition{"ravikPostDetailPicture", &postDetailPicture, sizeof(PostParams), 3},
        KernelDefinition{"ravikFrameGenBlend", &frameGenBlend, sizeof(FrameGenParams), 3},
        KernelDefinition{"ravikComposeViewport", &composeViewport, sizeof(ComposeParams), 3},
    };
    return table;
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
