#include "capture/CaptureCardAudioPairing.h"

#include "platform/audio/InMemoryAudioDevices.h"
#include "platform/usb/UsbDevices.h"

#include <QHash>

#include <gtest/gtest.h>

#include <vector>

using namespace framewell;

namespace {

constexpr auto mic = AudioPairingDeviceType::microphone;
constexpr auto ext = AudioPairingDeviceType::external;
constexpr auto builtInCamera = AudioPairingDeviceType::builtInWideAngleCamera;

struct AudioFixture {
    const char* uniqueID;
    const char* name;
    AudioPairingDeviceType type = mic;
};

struct VideoFixture {
    const char* uniqueID;
    const char* name;
    AudioPairingDeviceType type = ext;
    bool hasUsb = false;
    int vendorID = 0;
    int productID = 0;
    quint32 locationID = 0;
};

RVAudioDeviceInfo audioEntry(const AudioFixture& fixture) {
    auto device = std::make_shared<CaptureDeviceInfo>();
    device->id = QString::fromUtf8(fixture.uniqueID);
    device->name = QString::fromUtf8(fixture.name);
    return RVAudioDeviceInfo{device->id, device->name, device};
}

CaptureDeviceInfo videoDevice(const VideoFixture& fixture) {
    CaptureDeviceInfo device;
    device.id = QString::fromUtf8(fixture.uniqueID);
    device.name = QString::fromUtf8(fixture.name);
    if (fixture.hasUsb) {
        USBDeviceInfo usb;
        usb.vendorID = fixture.vendorID;
        usb.productID = fixture.productID;
        usb.locationID = fixture.locationID;
        device.usbInfo = usb;
    }
    return device;
}

struct PairingCase {
    const char* label;
    std::vector<AudioFixture> audio;
    std::optional<VideoFixture> video;
    const char* expectedID;  // nullptr: no pairing
    const char* defaultID = nullptr;
};

// The device types of the fixtures, looked up by unique id as the platform
// would report them.
AudioPairingPlatform platformFor(const PairingCase& c, int* defaultQueries = nullptr) {
    QHash<QString, AudioPairingDeviceType> types;
    for (const AudioFixture& a : c.audio) types.insert(QString::fromUtf8(a.uniqueID), a.type);
    if (c.video) types.insert(QString::fromUtf8(c.video->uniqueID), c.video->type);
    AudioPairingPlatform platform;
    const std::optional<QString> defaultID =
        c.defaultID ? std::optional<QString>(QString::fromUtf8(c.defaultID)) : std::nullopt;
    platform.defaultAudioDeviceID = [defaultID, defaultQueries] {
        if (defaultQueries) ++*defaultQueries;
        return defaultID;
    };
    platform.deviceType = [types](const CaptureDeviceInfo& device) { return types.value(device.id, mic); };
    return platform;
}

const VideoFixture kCard{"0x14100000534d2109", "USB3.0 Capture", ext, true, 0x534D, 0x2109, 0x14100000};

const std::vector<PairingCase> kCases = {
    {"same card: the audio function at the card's USB location",
     {{"BuiltInMicrophoneDevice", "MacBook Pro Microphone"},
      {"AppleUSBAudioEngine:Unknown:Unknown:14100003:1", "Sound", ext}},
     kCard,
     "AppleUSBAudioEngine:Unknown:Unknown:14100003:1"},
    {"a location written with a 0x prefix takes no part in the location match",
     {{"AppleUSBAudioEngine:Unknown:Unknown:0x14100003:1", "Alpha", ext}, {"other:device", "Beta", ext}},
     kCard,
     nullptr},
    {"same vendor at another location loses to the card's own location",
     {{"pulse:534d:2109:14200000:alsa_input.other", "Sound Two", ext},
      {"pulse:534d:2109:14100000:alsa_input.card", "Sound One", ext}},
     kCard,
     "pulse:534d:2109:14100000:alsa_input.card"},
    {"at one location HDMI beats a microphone whatever the order (microphone first)",
     {{"pulse:0:0:14100000:a", "Card Microphone", ext}, {"pulse:0:0:14100001:b", "Card HDMI", ext}},
     kCard,
     "pulse:0:0:14100001:b"},
    {"at one location HDMI beats a microphone whatever the order (HDMI first)",
     {{"pulse:0:0:14100001:b", "Card HDMI", ext}, {"pulse:0:0:14100000:a", "Card Microphone", ext}},
     kCard,
     "pulse:0:0:14100001:b"},
    {"equal scores keep the platform's earlier device",
     {{"pulse:0:0:14100002:first", "Left", ext}, {"pulse:0:0:14100001:second", "Right", ext}},
     kCard,
     "pulse:0:0:14100002:first"},
    {"a hexadecimal token of the video id found in the audio id pairs with nothing else shared",
     {{"BuiltInMicrophoneDevice", "Built-in Microphone"},
      {"usb-audio-0bda5843abcd-01", "Speakerphone", ext},
      {"usb-audio-other", "Speaker", ext}},
     VideoFixture{"UVC Camera-0BDA5843ABCD", "Webcam", ext},
     "usb-audio-0bda5843abcd-01"},
    {"a video id written as 0x and hex digits yields no token",
     {{"usb-audio-0bda5843abcd-01", "Speakerphone", ext}, {"usb-audio-other", "Speaker", ext}},
     VideoFixture{"0x0bda5843abcd", "Webcam", ext},
     nullptr},
    {"a word of the video name found in the audio name",
     {{"mic-1", "Line In"}, {"card-audio", "Grabber Sound", ext}, {"other", "Speaker", ext}},
     VideoFixture{"v-1", "USB Video Grabber", ext},
     "card-audio"},
    {"the generic words usb and video never pair",
     {{"a-1", "USB Video Out", ext}, {"a-2", "Video Mixer", ext}},
     VideoFixture{"v-1", "USB Video", ext},
     nullptr},
    {"with no evidence the single capture-like name wins",
     {{"BuiltInMicrophoneDevice", "Built-in Microphone"}, {"a-1", "USB Audio Device", ext}},
     VideoFixture{"v-1", "Cam", ext},
     "a-1"},
    {"two capture-like names, one external and one a headset: the only external one",
     {{"a-1", "USB Audio Device", ext}, {"a-2", "USB Audio Headset", mic}},
     VideoFixture{"v-1", "Cam", ext},
     "a-1"},
    {"two capture-like names both usable: no answer",
     {{"a-1", "USB Audio Device", ext}, {"a-2", "USB Audio Box", mic}},
     VideoFixture{"v-1", "Cam", ext},
     nullptr},
    {"a card with embedded audio only: built-in inputs are never chosen for it",
     {{"BuiltInMicrophoneDevice", "MacBook Pro Microphone"}, {"a-2", "内置麦克风"}},
     kCard,
     nullptr},
    {"a built-in camera takes the default input even beside a card's audio",
     {{"pulse:0:0:14100000:card", "Card HDMI", ext}, {"BuiltInMicrophoneDevice", "Built-in Microphone"}},
     VideoFixture{"FaceTime", "FaceTime HD Camera", builtInCamera},
     "BuiltInMicrophoneDevice",
     "BuiltInMicrophoneDevice"},
    {"without a video device the default input is chosen",
     {{"a-1", "USB Audio Device", ext}, {"BuiltInMicrophoneDevice", "Built-in Microphone"}},
     std::nullopt,
     "BuiltInMicrophoneDevice",
     "BuiltInMicrophoneDevice"},
    {"a default input missing from the list gives the first entry",
     {{"a-1", "USB Audio Device", ext}, {"a-2", "Built-in Microphone"}},
     std::nullopt,
     "a-1",
     "gone"},
    {"an empty list gives nothing on the default route", {}, std::nullopt, nullptr, "gone"},
    {"an empty list gives nothing on the capture route", {}, kCard, nullptr},
};

TEST(CaptureCardAudioPairingTest, PairsTheCardWithTheStrongestEvidence) {
    for (const PairingCase& c : kCases) {
        SCOPED_TRACE(c.label);
        std::vector<RVAudioDeviceInfo> audio;
        for (const AudioFixture& a : c.audio) audio.push_back(audioEntry(a));
        const std::optional<CaptureDeviceInfo> video =
            c.video ? std::optional<CaptureDeviceInfo>(videoDevice(*c.video)) : std::nullopt;

        const auto result = CaptureCardAudioPairing::findPairedAudioDevice(audio, video, platformFor(c));
        if (!c.expectedID) {
            EXPECT_FALSE(result.has_value()) << result->id.toStdString();
            continue;
        }
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->id, QString::fromUtf8(c.expectedID));
        // The very entry of the list, not a copy with other contents.
        const auto same = std::find_if(audio.begin(), audio.end(), [&](const auto& a) { return a.id == result->id; });
        ASSERT_NE(same, audio.end());
        EXPECT_EQ(result->device, same->device);
        EXPECT_EQ(result->name, same->name);
    }
}

TEST(CaptureCardAudioPairingTest, AsksForTheDefaultInputOnlyOnTheDefaultRoute) {
    PairingCase c{"", {{"a-1", "USB Audio Device", ext}}, kCard, "a-1", "a-1"};
    int queries = 0;
    const auto platform = platformFor(c, &queries);
    const std::vector<RVAudioDeviceInfo> audio{audioEntry(c.audio.front())};
    EXPECT_TRUE(CaptureCardAudioPairing::findPairedAudioDevice(audio, videoDevice(kCard), platform).has_value());
    EXPECT_EQ(queries, 0);
    EXPECT_TRUE(CaptureCardAudioPairing::findPairedAudioDevice(audio, std::nullopt, platform).has_value());
    EXPECT_EQ(queries, 1);
}

TEST(CaptureCardAudioPairingTest, ScoresNamesByTheirCaptureWords) {
    struct Case {
        const char* name;
        std::optional<int> vendor;
        std::optional<int> product;
        int expected;
    };
    const Case cases[] = {
        {"Card HDMI", std::nullopt, std::nullopt, 100},
        {"Digital Line HDMI", std::nullopt, std::nullopt, 150},
        {"Microphone", std::nullopt, std::nullopt, -100},
        {"HDMI Mic", std::nullopt, std::nullopt, 0},
        {"Plain", std::nullopt, std::nullopt, 0},
        {"USB3.0 4K60 Audio", 0x048D, 0x9339, 500},
        {"USB3.0 4K60 Audio", 0x048D, std::nullopt, 0},
        {"USB3.0 4K60 Audio ", 0x048D, 0x9339, 0},
        {"HDMI Digital Line", 0x048D, 0x9339, -150},
        {"HDMI Digital Line", 0x048D, 0x9340, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureCardAudioPairing::scoreAudioCandidateName(QString::fromUtf8(c.name), c.vendor, c.product),
                  c.expected);
    }
}

TEST(CaptureCardAudioPairingTest, ExactCardSoundNameBeatsItsLineInput) {
    VideoFixture fixture = kCard;
    fixture.vendorID = 0x048D;
    fixture.productID = 0x9339;
    const std::vector<RVAudioDeviceInfo> candidates{audioEntry({"l", "HDMI Digital Line"}),
                                                    audioEntry({"a", "USB3.0 4K60 Audio"})};
    const auto best = CaptureCardAudioPairing::pickBestAudioCandidate(candidates, videoDevice(fixture));
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->id, QStringLiteral("a"));
    EXPECT_FALSE(CaptureCardAudioPairing::pickBestAudioCandidate({}, videoDevice(fixture)).has_value());
}

TEST(CaptureCardAudioPairingTest, ReadsTheLocationFromTheFourthPieceOfAnAudioId) {
    struct Case {
        const char* uniqueID;
        std::optional<qint64> expected;
    };
    const Case cases[] = {
        {"AppleUSBAudioEngine:Vendor:Card:14100003:1", 0x14100003},
        {"a::b:c: \t1410000f\t:x", 0x1410000F},
        {"a:b:c:0x14100003:1", std::nullopt},
        {"a:b:c:-5", std::nullopt},
        {"a:b:c", std::nullopt},
        {"a:b:c:zz", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uniqueID);
        EXPECT_EQ(CaptureCardAudioPairing::locationFromAudioUniqueID(QString::fromUtf8(c.uniqueID)), c.expected);
    }
}

platform::AudioSource pulseSource(const char* name, const char* description, const char* bus = "",
                                  const char* sysfsPath = "", bool monitor = false) {
    platform::AudioSource source;
    source.name = QString::fromUtf8(name);
    source.description = QString::fromUtf8(description);
    source.isMonitor = monitor;
    source.bus = QString::fromUtf8(bus);
    source.sysfsPath = QString::fromUtf8(sysfsPath);
    source.vendorID = source.bus == QLatin1String("usb") ? 0x534D : 0;
    source.productID = source.bus == QLatin1String("usb") ? 0x2109 : 0;
    source.usbLocationID = platform::AudioDevices::usbLocationFromSysfsPath(source.sysfsPath);
    return source;
}

TEST(CaptureCardAudioPairingTest, SoundServerInputsPairWithTheCardOnTheSameUsbDevice) {
    // Two identical cards on ports 2 and 3 of bus 1; the second one is the
    // chosen video device. Its sound must be the input on port 3, found
    // through the USB location alone (the names are all alike).
    const platform::InMemoryAudioDevices server(platform::AudioSourceList{
        {pulseSource("alsa_output.pci.monitor", "Monitor of Speakers", "pci", "/devices/pci0000:00/0000:00:1f.3/sound/card0",
                     true),
         pulseSource("alsa_input.pci.analog", "Built-in Audio Analog Stereo", "pci",
                     "/devices/pci0000:00/0000:00:1f.3/sound/card0"),
         pulseSource("alsa_input.usb-card-a", "USB3.0 Capture Digital Stereo", "usb",
                     "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.2/sound/card1"),
         pulseSource("alsa_input.usb-card-b", "USB3.0 Capture Digital Stereo", "usb",
                     "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.2/sound/card2")},
        QStringLiteral("alsa_input.pci.analog")});
    const auto list = server.sources();
    ASSERT_TRUE(list.has_value());
    const std::vector<RVAudioDeviceInfo> audio = CaptureCardAudioPairing::audioDeviceInfos(*list);

    ASSERT_EQ(audio.size(), 3u) << "the monitor of an output is no input for a card";
    EXPECT_EQ(audio[0].id, QStringLiteral("alsa_input.pci.analog"));
    EXPECT_EQ(audio[0].device->id, QStringLiteral("pulse:-:-:-:alsa_input.pci.analog"));
    EXPECT_FALSE(audio[0].device->usbInfo.has_value());
    EXPECT_EQ(audio[2].id, QStringLiteral("alsa_input.usb-card-b"));
    EXPECT_EQ(audio[2].name, QStringLiteral("USB3.0 Capture Digital Stereo"));
    EXPECT_EQ(audio[2].device->id, QStringLiteral("pulse:534d:2109:01300000:alsa_input.usb-card-b"));

    VideoFixture fixture = kCard;
    fixture.locationID = platform::UsbDevices::locationIdFor(1, QStringLiteral("3"));
    AudioPairingPlatform platform;
    platform.defaultAudioDeviceID = [&] { return std::optional<QString>(list->defaultSourceName); };
    platform.deviceType = [](const CaptureDeviceInfo& device) {
        return device.id.startsWith(QLatin1String("0x")) ? ext : CaptureCardAudioPairing::audioDeviceType(device);
    };
    const auto paired = CaptureCardAudioPairing::findPairedAudioDevice(audio, videoDevice(fixture), platform);
    ASSERT_TRUE(paired.has_value());
    EXPECT_EQ(paired->id, QStringLiteral("alsa_input.usb-card-b"));

    // With no card chosen, the server's default input.
    const auto fallback = CaptureCardAudioPairing::findPairedAudioDevice(audio, std::nullopt, platform);
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(fallback->id, QStringLiteral("alsa_input.pci.analog"));
}

}  // namespace
