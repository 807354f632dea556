#include "platform/compute/EnhancementImageKernelRecords.h"
#include "platform/compute/PortraitKernelRecords.h"
#include "platform/compute/kernels/EnhancementKernels.h"

#include <array>

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

std::span<const KernelDefinition> enhancementImageKernels() {
    static constexpr std::array table{
        KernelDefinition{"ravikEnhancementBounds", &imageBounds, sizeof(ImageBoundsParams), 2},
        KernelDefinition{"ravikCleanDenoiseDeband", &imageClean, sizeof(ImageCleanParams), 2},
        KernelDefinition{"ravikCleanDenoiseDebandChroma", &imageCleanChroma, sizeof(ImageCleanParams), 2},
        KernelDefinition{"ravikEnhancementFXAA", &imageFxaa, 0, 2},
        KernelDefinition{"ravikEnhancementCAS", &imageCas, sizeof(ImageCasParams), 2},
        KernelDefinition{"ravikPictureControl", &imagePictureControl, sizeof(ImagePictureParams), 3},
        KernelDefinition{"ravikSplitCompare", &imageSplitCompare, sizeof(ImageSplitCompareParams), 3},
        KernelDefinition{"ravikHdrToneMapProxyTuned", &imageHdrToneMapProxy, sizeof(ImageHdrToneMapParams), 2},
        KernelDefinition{"ravikHdrDecodeP010", &imageHdrDecodeP010, sizeof(ImageHdrDecodeParams), 3},
        KernelDefinition{"ravikResampleAxis", &imageResampleAxis, sizeof(ImageResampleParams), 2},
        KernelDefinition{"ravikOrient", &imageOrient, sizeof(ImageOrientParams), 2},
        KernelDefinition{"ravikComposite", &imageComposite, sizeof(ImageCompositeParams), 2},
        KernelDefinition{"previewFXAA", &previewFxaa, 0, 2},
        KernelDefinition{"previewCAS", &previewCas, sizeof(PreviewCasParams), 2},
        KernelDefinition{"ravikSkinSmooth", &lookSkinSmooth, sizeof(LookSkinSmoothParams), 3},
        KernelDefinition{"faceMask", &lookFaceMask, sizeof(LookFaceMaskParams), 1},
        KernelDefinition{"ravikLookCube", &lookCube, sizeof(LookCubeParams), 3},
        KernelDefinition{"ravikFiniteBounds", &lookFiniteBounds, sizeof(ImageBoundsParams), 2},
        KernelDefinition{"ravikGaussianBlur", &gaussianBlurAxis, sizeof(GaussianBlurParams), 2},
        KernelDefinition{"studioPortraitSmooth", &portraitSmooth, sizeof(PortraitSmoothParams), 3},
        KernelDefinition{"studioPortraitShape", &portraitShape, sizeof(PortraitShapeParams), 2},
        KernelDefinition{"studioPortraitShapeAlpha", &portraitShapeAlpha, 0, 3},
        KernelDefinition{"studioPortraitComplexion", &portraitComplexion, sizeof(PortraitComplexionParams), 3},
    };
    return table;
}

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
