#include "platform/audio/AudioDevices.h"
#include "platform/audio/InMemoryAudioDevices.h"
#include "platform/audio/PulseAudioDevices.h"

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace framewell::platform;
using framewell::test::TempDir;

namespace {

using framewell::test::ScopedEnv;

TEST(AudioDevicesTest, UsbLocationComesFromTheDeepestUsbDeviceFolderOfTheSysfsPath) {
    struct Case {
        const char* path;
        quint32 expected;
    };
    const Case cases[] = {
        {"/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2.3/1-2.3:1.2/sound/card1", 0x01230000},
        {"/devices/pci0000:00/0000:00:14.0/usb3/3-4/3-4:1.0/sound/card2", 0x03400000},
        {"/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.4/2-1.4.2/2-1.4.2:1.1/sound/card3", 0x02142000},
        // Not on USB, or no device folder at all.
        {"/devices/pci0000:00/0000:00:1f.3/sound/card0", 0},
        {"/devices/pci0000:00/0000:00:14.0/usb1", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(AudioDevices::usbLocationFromSysfsPath(QString::fromLatin1(c.path)), c.expected);
    }
}

TEST(AudioDevicesTest, InMemoryListGivesBackItsListOrItsFailure) {
    AudioSource mic;
    mic.name = QStringLiteral("alsa_input.usb-cam");
    mic.description = QStringLiteral("Cam Audio");
    const AudioSourceList list{{mic}, QStringLiteral("alsa_input.usb-cam")};

    const InMemoryAudioDevices listed(list);
    ASSERT_TRUE(listed.sources().has_value());
    EXPECT_EQ(*listed.sources(), list);

    const InMemoryAudioDevices failing(AudioDevicesError{QStringLiteral("down")});
    ASSERT_FALSE(failing.sources().has_value());
    EXPECT_EQ(failing.sources().error().message, QStringLiteral("down"));
}

TEST(AudioDevicesTest, PulseAudioWithoutAServerReturnsAnErrorInsteadOfWaiting) {
    // A socket path nobody listens on: the connection is refused at once, and
    // the call must come back with an error rather than start a server.
    TempDir dir;
    const ScopedEnv server("PULSE_SERVER", "unix:" + dir.file(QStringLiteral("absent")).toUtf8());
    const ScopedEnv noAutospawn("PULSE_NO_AUTOSPAWN", "1");

    const PulseAudioDevices devices(std::chrono::seconds(3));
    const auto result = devices.sources();
    ASSERT_FALSE(result.has_value());
    EXPECT_FALSE(result.error().message.isEmpty());
}

}  // namespace
