// Which camera frames the preview ingests, and with which YCbCr matrix.
#include "imaging/enhancement/SpatialSourceClass.h"
#include "platform/media/PixelBuffer.h"

#include <gtest/gtest.h>

using namespace framewell;
using platform::Colorimetry;
using platform::PixelBuffer;
using platform::PixelFormat;

namespace {

std::shared_ptr<PixelBuffer> frame(PixelFormat format, int width, int height, Colorimetry colorimetry = {}) {
    auto buffer = PixelBuffer::make(format, width, height);
    buffer->setColorimetry(colorimetry);
    return buffer;
}

Colorimetry withTransfer(Colorimetry::Transfer transfer, bool fullRange = false) {
    Colorimetry c;
    c.transfer = transfer;
    c.fullRange = fullRange;
    return c;
}

}  // namespace

TEST(SpatialSourceClass, HdrTransferDecidesWhateverTheLayoutAndTheRestIsSdr) {
    using T = Colorimetry::Transfer;
    const struct {
        PixelFormat format;
        Colorimetry colorimetry;
        SpatialSourceClass expected;
    } cases[] = {
        {PixelFormat::p010, withTransfer(T::unspecified), SpatialSourceClass::sdr},        // 'x420'
        {PixelFormat::p010, withTransfer(T::bt709, true), SpatialSourceClass::sdr},        // 'xf20'
        {PixelFormat::p010, withTransfer(T::pq), SpatialSourceClass::hdr},
        {PixelFormat::p010, withTransfer(T::hlg, true), SpatialSourceClass::hdr},
        {PixelFormat::nv12, withTransfer(T::hlg), SpatialSourceClass::hdr},
        {PixelFormat::bgra, withTransfer(T::pq), SpatialSourceClass::hdr},
        {PixelFormat::nv12, withTransfer(T::bt709), SpatialSourceClass::sdr},              // '420v'
        {PixelFormat::nv12, withTransfer(T::srgb, true), SpatialSourceClass::sdr},         // '420f'
        {PixelFormat::uyvy, withTransfer(T::linear), SpatialSourceClass::sdr},             // '2vuy'
        {PixelFormat::yuy2, withTransfer(T::unspecified), SpatialSourceClass::sdr},        // 'yuvs'
        {PixelFormat::bgra, withTransfer(T::srgb), SpatialSourceClass::sdr},
    };
    for (const auto& c : cases) {
        const auto buffer = frame(c.format, 64, 32, c.colorimetry);
        SCOPED_TRACE(platform::fourCCName(*buffer));
        EXPECT_EQ(classifySource(*buffer), c.expected);
    }
}

TEST(SpatialSourceClass, DeclaredMatrixDecidesAndWithoutOneStandardDefinitionIsBt601) {
    using M = Colorimetry::Matrix;
    const struct {
        M matrix;
        int width;
        int height;
        bool bt601;
    } cases[] = {
        {M::unspecified, 720, 576, true},
        {M::unspecified, 1280, 719, true},
        {M::unspecified, 1280, 720, false},
        {M::unspecified, 1920, 1080, false},
        {M::bt601, 1920, 1080, true},
        {M::bt709, 720, 480, false},
        {M::bt2020, 640, 360, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.matrix) << " " << c.width << "x" << c.height);
        Colorimetry colorimetry;
        colorimetry.matrix = c.matrix;
        EXPECT_EQ(usesBT601Matrix(*frame(PixelFormat::nv12, c.width, c.height, colorimetry)), c.bt601);
    }
}
