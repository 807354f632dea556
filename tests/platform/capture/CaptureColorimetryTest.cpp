// Frame colorimetry from what capture sources declare: the negotiated V4L2
// format and the format extensions of synthetic devices.
#include "platform/capture/CaptureFormatColorimetry.h"
#include "platform/capture/SyntheticCaptureDevice.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/capture/V4l2Colorimetry.h"

#include "../media/ColorimetryTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace framewell::platform;
namespace v = v4l2colour;

using namespace framewell::platform::testing;
using M = Colorimetry::Matrix;
using T = Colorimetry::Transfer;
using P = Colorimetry::Primaries;

TEST(CaptureColorimetry, V4l2FieldsMapWithTheColourSpaceDefaults) {
    const struct {
        const char* name;
        V4l2ColourFields fields;
        Colorimetry expected;
    } cases[] = {
        {"all default", {}, colorimetryOf(M::unspecified, T::unspecified, P::unspecified, false)},
        {"Rec. 709 with defaults", {v::colorspaceRec709, 0, 0, 0}, colorimetryOf(M::bt709, T::bt709, P::bt709, false)},
        {"SMPTE 170M with defaults", {v::colorspaceSmpte170m, 0, 0, 0}, colorimetryOf(M::bt601, T::bt709, P::bt601, false)},
        {"sRGB colour space: BT.601 matrix, sRGB transfer", {v::colorspaceSrgb, 0, 0, 0},
         colorimetryOf(M::bt601, T::srgb, P::bt709, false)},
        {"JPEG defaults to full range", {v::colorspaceJpeg, 0, 0, 0}, colorimetryOf(M::bt601, T::srgb, P::bt709, true)},
        {"JPEG told limited range", {v::colorspaceJpeg, 0, v::quantizationLimitedRange, 0},
         colorimetryOf(M::bt601, T::srgb, P::bt709, false)},
        {"BT.2020 with PQ", {v::colorspaceBt2020, 0, 0, v::transferSmpte2084},
         colorimetryOf(M::bt2020, T::pq, P::bt2020, false)},
        {"explicit encoding and full range", {v::colorspaceRec709, v::ycbcrEncoding601, v::quantizationFullRange, 0},
         colorimetryOf(M::bt601, T::bt709, P::bt709, true)},
        {"no transfer", {v::colorspaceRec709, v::ycbcrEncoding709, 0, v::transferNone},
         colorimetryOf(M::bt709, T::linear, P::bt709, false)},
        {"fields without a colour space", {0, v::ycbcrEncodingBt2020, v::quantizationFullRange, v::transferSrgb},
         colorimetryOf(M::bt2020, T::srgb, P::unspecified, true)},
        {"unknown values", {99, 99, 99, 99}, colorimetryOf(M::unspecified, T::unspecified, P::unspecified, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Colorimetry mapped = colorimetryForV4l2(c.fields);
        EXPECT_EQ(mapped, c.expected) << describe(mapped);
    }
}

TEST(CaptureColorimetry, FormatExtensionsAndFullRangeCodesDecide) {
    const auto format = [](const char* fourCC, std::optional<QVariantMap> extensions) {
        CaptureFormatDescription f = SyntheticCaptureDevices::fixedRateFormat(QString::fromLatin1(fourCC), 64, 36, {30});
        f.extensions = std::move(extensions);
        return f;
    };
    const auto tags = [](const char* matrix, const char* transfer) {
        return QVariantMap{{captureYCbCrMatrixKey, QString::fromLatin1(matrix)},
                           {captureTransferFunctionKey, QString::fromLatin1(transfer)}};
    };
    const struct {
        CaptureFormatDescription format;
        Colorimetry expected;
    } cases[] = {
        {format("420v", std::nullopt), colorimetryOf(M::unspecified, T::unspecified, P::unspecified, false)},
        {format("420f", std::nullopt), colorimetryOf(M::unspecified, T::unspecified, P::unspecified, true)},
        {format("420v", tags("ITU_R_709_2", "ITU_R_709_2")), colorimetryOf(M::bt709, T::bt709, P::unspecified, false)},
        {format("xf20", tags("ITU_R_2020", "SMPTE_ST_2084_PQ")), colorimetryOf(M::bt2020, T::pq, P::unspecified, true)},
        {format("x420", tags("ITU_R_2020", "ITU_R_2100_HLG")), colorimetryOf(M::bt2020, T::hlg, P::unspecified, false)},
        {format("yuvs", tags("ITU_R_601_4", "sRGB")), colorimetryOf(M::bt601, T::srgb, P::unspecified, false)},
        {format("2vuy", tags("SMPTE_240M_1995", "Linear")), colorimetryOf(M::unspecified, T::linear, P::unspecified, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.fourCC.toStdString());
        const Colorimetry mapped = colorimetryForCaptureFormat(c.format);
        EXPECT_EQ(mapped, c.expected) << describe(mapped);
    }
}

TEST(CaptureColorimetry, SyntheticFramesCarryTheActiveFormatsColorimetry) {
    CaptureDeviceDescription description;
    description.uniqueID = QStringLiteral("cam");
    description.formats = {SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("xf20"), 64, 36, {30})};
    description.formats[0].extensions =
        QVariantMap{{captureYCbCrMatrixKey, QStringLiteral("ITU_R_2020")},
                    {captureTransferFunctionKey, QStringLiteral("ITU_R_2100_HLG")}};
    description.activeFormatIndex = 0;
    const auto device = SyntheticCaptureDevice::makeVideo(description);
    std::mutex lock;
    std::vector<SampleBuffer> samples;
    auto stream = device->openStream({[&](const SampleBuffer& sample) {
                                          const std::lock_guard guard(lock);
                                          samples.push_back(sample);
                                      },
                                      [](const CaptureError&) {}});
    ASSERT_TRUE(stream.has_value());
    ASSERT_EQ(device->emitVideoFrames(2), 2);
    const std::lock_guard guard(lock);
    ASSERT_EQ(samples.size(), 2U);
    for (const SampleBuffer& sample : samples) {
        ASSERT_TRUE(sample.pixelBuffer);
        EXPECT_EQ(sample.pixelBuffer->format(), PixelFormat::p010);
        EXPECT_EQ(sample.pixelBuffer->colorimetry(), colorimetryOf(M::bt2020, T::hlg, P::unspecified, true));
        EXPECT_STREQ(fourCCName(*sample.pixelBuffer), "xf20");
    }
}
