#include "imaging/enhancement/SpatialSourceClass.h"

#include "platform/media/PixelBuffer.h"

namespace framewell {

using platform::Colorimetry;
using platform::PixelFormat;

SpatialSourceClass classifySource(const platform::PixelBuffer& buffer) {
    const Colorimetry::Transfer transfer = buffer.colorimetry().transfer;
    if (transfer == Colorimetry::Transfer::pq || transfer == Colorimetry::Transfer::hlg) {
        return SpatialSourceClass::hdr;
    }
    switch (buffer.format()) {
    case PixelFormat::nv12:
    case PixelFormat::p010:
    case PixelFormat::yuy2:
    case PixelFormat::uyvy:
    case PixelFormat::bgra: return SpatialSourceClass::sdr;
    }
    return SpatialSourceClass::unsupported;
}

bool usesBT601Matrix(const platform::PixelBuffer& buffer) {
    switch (buffer.colorimetry().matrix) {
    case Colorimetry::Matrix::bt601: return true;
    case Colorimetry::Matrix::bt709:
    case Colorimetry::Matrix::bt2020: return false;
    case Colorimetry::Matrix::unspecified: break;
    }
    return buffer.height() < 720;
}

}  // namespace framewell
