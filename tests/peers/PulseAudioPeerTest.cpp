// Our sound-server listing against a real PulseAudio daemon that the test
// starts on a private socket: a null output, its monitor and a source
// remapped from that monitor must come back with their names, kinds and the
// server's default input; a null output comes back among the outputs with
// its description, as the server's default output.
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

TEST(PulseAudioPeerTest, ListsTheOutputsOfARealServer) {
    const std::optional<QString> program = test::findTool(QStringLiteral("pulseaudio"));
    if (!program) GTEST_SKIP() << "pulseaudio is not installed (Debian package pulseaudio)";

    TempDir dir;
    PrivatePulseAudio daemon(*program, dir,
                             {QStringLiteral("module-null-sink sink_name=ravik_out "
                                             "sink_properties=device.description=Ravik_Test_Output")});
    ASSERT_TRUE(daemon.started()) << daemon.output().toStdString();
    // The daemon answers once its input listing does.
    const auto ready = daemon.waitForSources();
    ASSERT_TRUE(ready.has_value()) << ready.error().message.toStdString() << "\n" << daemon.output().toStdString();

    const auto listed = platform::PulseAudioDevices(std::chrono::seconds(3)).outputs();
    ASSERT_TRUE(listed.has_value()) << listed.error().message.toStdString();
    const auto& outputs = listed->outputs;
    const auto sink = std::find_if(outputs.begin(), outputs.end(), [](const platform::AudioOutput& output) {
        return output.name == QLatin1String("ravik_out");
    });
    ASSERT_NE(sink, outputs.end());
    EXPECT_EQ(sink->description, QStringLiteral("Ravik_Test_Output"));
    // The only output is the server's default.
    EXPECT_EQ(listed->defaultOutputName, QStringLiteral("ravik_out"));
}

}  // namespace
