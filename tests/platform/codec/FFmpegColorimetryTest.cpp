// Frame colorimetry from the colour tags of decoded pictures.
#include "platform/codec/FFmpegColorimetry.h"
#include "platform/codec/MjpegDecoder.h"

#include "../capture/MjpegTestSupport.h"
#include "../media/ColorimetryTestSupport.h"

#include <QColor>

#include <gtest/gtest.h>

using namespace framewell::platform;
using namespace framewell::platform::ffmpeg;
namespace f = ffmpegcolour;

using namespace framewell::platform::testing;
using M = Colorimetry::Matrix;
using T = Colorimetry::Transfer;
using P = Colorimetry::Primaries;

TEST(FFmpegColorimetry, PictureTagsMapToFrameColorimetry) {
    const struct {
        const char* name;
        FFmpegColourFields fields;
        Colorimetry expected;
    } cases[] = {
        {"untagged", {}, colorimetryOf(M::unspecified, T::unspecified, P::unspecified, false)},
        {"HD video", {f::rangeVideo, f::matrixBt709, f::transferBt709, f::primariesBt709},
         colorimetryOf(M::bt709, T::bt709, P::bt709, false)},
        {"JPEG", {f::rangeFull, f::matrixBt470bg, 0, 0}, colorimetryOf(M::bt601, T::unspecified, P::unspecified, true)},
        {"SD video", {f::rangeVideo, f::matrixSmpte170m, f::transferBt709, f::primariesSmpte170m},
         colorimetryOf(M::bt601, T::bt709, P::bt601, false)},
        {"PAL primaries", {f::rangeVideo, f::matrixBt470bg, 0, f::primariesBt470bg},
         colorimetryOf(M::bt601, T::unspecified, P::bt601, false)},
        {"HDR10", {f::rangeVideo, f::matrixBt2020Ncl, f::transferPq, f::primariesBt2020},
         colorimetryOf(M::bt2020, T::pq, P::bt2020, false)},
        {"HLG full range", {f::rangeFull, f::matrixBt2020Ncl, f::transferHlg, f::primariesBt2020},
         colorimetryOf(M::bt2020, T::hlg, P::bt2020, true)},
        {"sRGB on P3", {0, 0, f::transferSrgb, f::primariesP3D65}, colorimetryOf(M::unspecified, T::srgb, P::p3, false)},
        {"linear", {0, 0, f::transferLinear, 0}, colorimetryOf(M::unspecified, T::linear, P::unspecified, false)},
        {"values without a counterpart", {77, 77, 77, 77}, colorimetryOf(M::unspecified, T::unspecified, P::unspecified, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Colorimetry mapped = colorimetryForFFmpeg(c.fields);
        EXPECT_EQ(mapped, c.expected) << describe(mapped);
    }
}

TEST(FFmpegColorimetry, DecodedMotionJpegFramesAreBt601VideoRange) {
    MjpegDecoder decoder;
    ASSERT_TRUE(decoder.isValid());
    const QByteArray jpeg = jpegOf(QColor(200, 120, 40), {32, 16});
    auto buffer = PixelBuffer::make(PixelFormat::nv12, 32, 16);
    Colorimetry stale;
    stale.fullRange = true;
    stale.transfer = T::pq;
    buffer->setColorimetry(stale);
    ASSERT_TRUE(decoder.decode(bytesOf(jpeg), *buffer).has_value());
    EXPECT_EQ(buffer->colorimetry().matrix, M::bt601);
    EXPECT_FALSE(buffer->colorimetry().fullRange);
    EXPECT_NE(buffer->colorimetry().transfer, T::pq);
    EXPECT_STREQ(fourCCName(*buffer), "420v");
}
