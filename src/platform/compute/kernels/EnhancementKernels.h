#pragma once

// Entry points of the enhancement kernels. This header is included only by
// the kernel sources, which are compiled once per instruction set with
// RAVIK_KERNEL_ISA naming the namespace of that build.
#include "platform/compute/KernelLibrary.h"

#include <span>

#ifndef RAVIK_KERNEL_ISA
#error "kernel sources are compiled with RAVIK_KERNEL_ISA set"
#endif

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

void ingestNV12(const KernelDispatch& d, int rowBegin, int rowEnd);
void ingestPacked422(const KernelDispatch& d, int rowBegin, int rowEnd);
void ingestBGRA(const KernelDispatch& d, int rowBegin, int rowEnd);
void ingestP010(const KernelDispatch& d, int rowBegin, int rowEnd);
void cleanDenoiseDeband(const KernelDispatch& d, int rowBegin, int rowEnd);
void lanczosScale(const KernelDispatch& d, int rowBegin, int rowEnd);
// Lanczos clamped to the four nearest source texels: the spatial upscaler.
void spatialScale(const KernelDispatch& d, int rowBegin, int rowEnd);
void fxaa(const KernelDispatch& d, int rowBegin, int rowEnd);
void postDetailPicture(const KernelDispatch& d, int rowBegin, int rowEnd);
void frameGenBlend(const KernelDispatch& d, int rowBegin, int rowEnd);
void composeViewport(const KernelDispatch& d, int rowBegin, int rowEnd);

// Whole-image kernels (still export, HDR tone map, orientation).
void imageBounds(const KernelDispatch& d, int rowBegin, int rowEnd);
void imageClean(const KernelDispatch& d, int rowBegin, int rowEnd);
void imageCleanChroma(const KernelDispatch& d, int rowBegin, int rowEnd);
void imageFxaa(const KernelDispatch& d, int rowBegin, int rowEnd);
void imageCas(const KernelDispatch& d, int rowBegin, int rowEnd);
void imagePictureControl(const KernelDispatch& d, int rowBegin, int rowEnd);
void imageSplitCompare(const KernelDispatch& d, int rowBegin, int rowEnd);
void imageHdrToneMapProxy(const KernelDispatch& d, int rowBegin, int rowEnd);
void imageHdrDecodeP010(const KernelDispatch& d, int rowBegin, int rowEnd);
void imageResampleAxis(const KernelDispatch& d, int rowBegin, int rowEnd);
void imageOrient(const KernelDispatch& d, int rowBegin, int rowEnd);
void imageComposite(const KernelDispatch& d, int rowBegin, int rowEnd);
// The look effect: skin smoothing in the face mask, the mask, the cube and
// the finite-bounds crop.
void lookSkinSmooth(const KernelDispatch& d, int rowBegin, int rowEnd);
void lookFaceMask(const KernelDispatch& d, int rowBegin, int rowEnd);
void lookCube(const KernelDispatch& d, int rowBegin, int rowEnd);
void lookFiniteBounds(const KernelDispatch& d, int rowBegin, int rowEnd);

// The look preview's finishing filters.
void previewFxaa(const KernelDispatch& d, int rowBegin, int rowEnd);
void previewCas(const KernelDispatch& d, int rowBegin, int rowEnd);

// Portrait retouching and the Gaussian blur (one axis per pass).
void gaussianBlurAxis(const KernelDispatch& d, int rowBegin, int rowEnd);
void portraitSmooth(const KernelDispatch& d, int rowBegin, int rowEnd);
void portraitShape(const KernelDispatch& d, int rowBegin, int rowEnd);
void portraitShapeAlpha(const KernelDispatch& d, int rowBegin, int rowEnd);
void portraitComplexion(const KernelDispatch& d, int rowBegin, int rowEnd);

std::span<const KernelDefinition> enhancementKernels();
std::span<const KernelDefinition> enhancementImageKernels();

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
