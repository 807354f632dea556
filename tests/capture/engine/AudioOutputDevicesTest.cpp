// The engine's list of audio outputs: what the sound server reports, as
// output devices sorted for the picker, listed at construction and
// republished by a refresh only when it changed.
#include "EngineTestFixture.h"

#include <QObject>

#include <vector>

namespace framewell::test {
namespace {

platform::AudioOutput sink(std::uint32_t index, const char* name, const char* description) {
    return platform::AudioOutput{index, QString::fromUtf8(name), QString::fromUtf8(description)};
}

CoreAudioOutputDevice device(std::uint32_t id, const char* uid, const char* name) {
    return CoreAudioOutputDevice{id, QString::fromUtf8(uid), QString::fromUtf8(name)};
}

class AudioOutputDevicesTest : public EngineTestFixture {
protected:
    void serverReports(std::vector<platform::AudioOutput> outputs) {
        harness.audioDevices.setOutputs(platform::AudioOutputList{std::move(outputs), QString()});
    }
    void serverFails() {
        harness.audioDevices.setOutputs(
            std::unexpected(platform::AudioDevicesError{QStringLiteral("Connection refused")}));
    }
    // Counts the engine's change notifications from here on.
    int& countChanges(PreviewSessionStore& engine) {
        QObject::connect(&engine, &PreviewSessionStore::changed, [this] { ++changes; });
        return changes;
    }
    int changes = 0;
};

TEST_F(AudioOutputDevicesTest, ListsTheServerOutputsAtConstructionSortedByName) {
    struct Case {
        const char* label;
        std::vector<platform::AudioOutput> server;
        std::vector<CoreAudioOutputDevice> expected;
    };
    const std::vector<Case> cases = {
        {"index, sink name and description become id, unique id and name",
         {sink(7, "alsa_output.usb-Card-00.analog-stereo", "USB Card Analog Stereo")},
         {device(7, "alsa_output.usb-Card-00.analog-stereo", "USB Card Analog Stereo")}},
        {"a sink without a description is shown by its sink name",
         {sink(3, "bluez_sink.headset", ""), sink(4, "blank_sink", "   ")},
         {device(4, "blank_sink", "blank_sink"), device(3, "bluez_sink.headset", "bluez_sink.headset")}},
        {"names sort without regard to case, not in the server's order",
         {sink(1, "c", "charlie"), sink(2, "b", "Beta"), sink(3, "a", "alpha")},
         {device(3, "a", "alpha"), device(2, "b", "Beta"), device(1, "c", "charlie")}},
        {"equal names fall back to the unique id",
         {sink(9, "hdmi.2", "HDMI Output"), sink(8, "hdmi.1", "hdmi output")},
         {device(8, "hdmi.1", "hdmi output"), device(9, "hdmi.2", "HDMI Output")}},
        {"a server without outputs gives an empty list", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        serverReports(c.server);
        const PreviewSessionStore& engine = makeStore();
        EXPECT_EQ(engine.availableOutputDevices(), c.expected);
    }
}

TEST_F(AudioOutputDevicesTest, AServerThatCannotBeAskedGivesNoOutputs) {
    serverFails();
    EXPECT_TRUE(makeStore().availableOutputDevices().empty());

    // A refresh that fails after a good listing drops the stale devices.
    serverReports({sink(1, "speakers", "Speakers")});
    PreviewSessionStore& engine = makeStore();
    ASSERT_EQ(engine.availableOutputDevices().size(), 1u);
    const int& changed = countChanges(engine);
    serverFails();
    engine.refreshOutputDevices();
    EXPECT_TRUE(engine.availableOutputDevices().empty());
    EXPECT_EQ(changed, 1);
}

TEST_F(AudioOutputDevicesTest, RefreshPublishesOnlyWhenTheListChanged) {
    serverReports({sink(1, "speakers", "Speakers"), sink(2, "headphones", "Headphones")});
    PreviewSessionStore& engine = makeStore();
    const int& changed = countChanges(engine);

    // The same outputs, even in another server order, are no change.
    serverReports({sink(2, "headphones", "Headphones"), sink(1, "speakers", "Speakers")});
    engine.refreshOutputDevices();
    EXPECT_EQ(changed, 0);

    // A new output is published once.
    serverReports({sink(2, "headphones", "Headphones"), sink(1, "speakers", "Speakers"), sink(5, "hdmi", "Monitor")});
    engine.refreshOutputDevices();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(engine.availableOutputDevices(),
              (std::vector<CoreAudioOutputDevice>{device(2, "headphones", "Headphones"), device(5, "hdmi", "Monitor"),
                                                  device(1, "speakers", "Speakers")}));
    engine.refreshOutputDevices();
    EXPECT_EQ(changed, 1);

    // A renamed output is a change even though its id stayed.
    serverReports({sink(2, "headphones", "Headphones"), sink(1, "speakers", "Desk Speakers"), sink(5, "hdmi", "Monitor")});
    engine.refreshOutputDevices();
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(engine.availableOutputDevices().front(), device(1, "speakers", "Desk Speakers"));
}

}  // namespace
}  // namespace framewell::test
