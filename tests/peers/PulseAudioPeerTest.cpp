// Our sound-server listing against a real PulseAudio daemon that the test
// starts on a private socket: a null output, its monitor and a source
// remapped from that monitor must come back with their names, kinds and the
// server's default input.
#include "capture/CaptureCardAudioPairing.h"
#include "platform/audio/PulseAudioDevices.h"

#include "support/PrivatePulseAudio.h"
#include "support/TempDir.h"
#include "support/ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace framewell;
using framewell::test::PrivatePulseAudio;
using framewell::test::TempDir;

namespace {

TEST(PulseAudioPeerTest, ListsTheInputsOfARealServer) {
    const std::optional<QString> program = test::findTool(QStringLiteral("pulseaudio"));
    if (!program) GTEST_SKIP() << "pulseaudio is not installed (Debian package pulseaudio)";

    TempDir dir;
    PrivatePulseAudio daemon(*program, dir,
                             {QStringLiteral("module-null-sink sink_name=ravik_null"),
                              QStringLiteral("module-remap-source source_name=ravik_mic master=ravik_null.monitor")});
    ASSERT_TRUE(daemon.started()) << daemon.output().toStdString();

    const auto listed = daemon.waitForSources();
    ASSERT_TRUE(listed.has_value()) << listed.error().message.toStdString() << "\n" << daemon.output().toStdString();

    const auto& sources = listed->sources;
    const auto find = [&](const char* name) {
        return std::find_if(sources.begin(), sources.end(),
                            [&](const platform::AudioSource& s) { return s.name == QLatin1String(name); });
    };
    const auto monitor = find("ravik_null.monitor");
    const auto remapped = find("ravik_mic");
    ASSERT_NE(monitor, sources.end());
    ASSERT_NE(remapped, sources.end());
    EXPECT_TRUE(monitor->isMonitor);
    EXPECT_FALSE(remapped->isMonitor);
    EXPECT_FALSE(monitor->description.isEmpty());
    EXPECT_FALSE(remapped->description.isEmpty());
    // Virtual devices sit on no bus, so they carry no USB location.
    EXPECT_EQ(remapped->usbLocationID, 0u);
    ASSERT_FALSE(listed->defaultSourceName.isEmpty());
    EXPECT_NE(find(listed->defaultSourceName.toUtf8().constData()), sources.end());

    // The capture area sees the remapped source as an input and leaves the
    // monitor out.
    const std::vector<RVAudioDeviceInfo> inputs = CaptureCardAudioPairing::audioDeviceInfos(*listed);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs.front().id, QStringLiteral("ravik_mic"));
    EXPECT_EQ(inputs.front().name, remapped->description);
}

}  // namespace
