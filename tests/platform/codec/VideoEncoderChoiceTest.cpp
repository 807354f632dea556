#include "platform/codec/VideoEncoderChoice.h"

#include <gtest/gtest.h>

using namespace framewell::platform;

namespace {

TEST(VideoEncoderChoice, HardwareOnlyWhenPreferredAndProbedWorking) {
    const HardwareEncoderSupport none;
    const HardwareEncoderSupport both{QStringLiteral("/dev/dri/renderD128"), true, true};
    const HardwareEncoderSupport h264Only{QStringLiteral("/dev/dri/renderD129"), true, false};
    const HardwareEncoderSupport noNode{QString(), true, true};
    const struct {
        MovieVideoCodec codec;
        bool prefer;
        HardwareEncoderSupport support;
        const char* expected;
    } cases[] = {
        {MovieVideoCodec::h264, true, both, "h264_vaapi"},
        {MovieVideoCodec::hevc, true, both, "hevc_vaapi"},
        {MovieVideoCodec::h264, false, both, "libx264"},
        {MovieVideoCodec::hevc, false, both, "libx265"},
        {MovieVideoCodec::h264, true, none, "libx264"},
        {MovieVideoCodec::hevc, true, none, "libx265"},
        {MovieVideoCodec::h264, true, h264Only, "h264_vaapi"},
        {MovieVideoCodec::hevc, true, h264Only, "libx265"},
        {MovieVideoCodec::h264, true, noNode, "libx264"},
        {MovieVideoCodec::proRes, true, both, "prores_ks"},
        {MovieVideoCodec::proRes, false, none, "prores_ks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.expected) + (c.prefer ? " preferred" : " not preferred"));
        const QString chosen = chooseVideoEncoder(c.codec, c.prefer, c.support);
        EXPECT_EQ(chosen.toStdString(), c.expected);
        EXPECT_EQ(isHardwareVideoEncoder(chosen), chosen.endsWith(QLatin1String("_vaapi")));
    }
}

TEST(VideoEncoderChoice, AReplacedProbeIsAnsweredUntilRestored) {
    int probes = 0;
    const HardwareEncoderSupport fake{QStringLiteral("/dev/dri/renderD130"), false, true};
    setHardwareEncoderProbe([&] {
        ++probes;
        return fake;
    });
    EXPECT_EQ(hardwareEncoderSupport(), fake);
    setHardwareEncoderProbe({});
    EXPECT_EQ(probes, 1);
    // The real probe, run once and cached: the same answer every time.
    EXPECT_EQ(hardwareEncoderSupport(), hardwareEncoderSupport());
}

}  // namespace
