#include "capture/CaptureDeviceManager.h"

#include "platform/audio/InMemoryAudioDevices.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <utility>

using namespace framewell;

namespace {

// A source that reports exactly what it is given, repeats included, the way
// a platform may report one device under two kinds.
class ScriptedCaptureSource : public platform::CaptureDeviceSource {
public:
    explicit ScriptedCaptureSource(std::vector<platform::CaptureDeviceDescription> devices)
        : devices_(std::move(devices)) {}
    std::vector<platform::CaptureDeviceDescription> devices() const override { return devices_; }

private:
    std::vector<platform::CaptureDeviceDescription> devices_;
};

platform::CaptureDeviceDescription videoDevice(const QString& uniqueID, const QString& name,
                                               platform::CaptureDeviceType type = platform::CaptureDeviceType::externalCamera,
                                               const QString& modelID = {}) {
    platform::CaptureDeviceDescription device;
    device.uniqueID = uniqueID;
    device.name = name;
    device.modelID = modelID;
    device.deviceType = type;
    return device;
}

CaptureDeviceInfo infoFor(const platform::CaptureDeviceDescription& description) {
    CaptureDeviceInfo info;
    info.id = description.uniqueID;
    info.name = description.name;
    info.device = std::make_shared<const platform::CaptureDeviceDescription>(description);
    return info;
}

const platform::InMemoryAudioDevices noAudio{platform::AudioSourceList{}};

// Writes one USB device folder of a sysfs tree and links it where the
// kernel lists USB devices.
void writeUsbDevice(const QString& root, const QString& sysName, const QByteArray& vendor, const QByteArray& product,
                    const QByteArray& productName, const QByteArray& serial) {
    const QString folder = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb%1/%2").arg(sysName.left(1), sysName);
    const std::pair<const char*, QByteArray> attributes[] = {
        {"idVendor", vendor + "\n"},     {"idProduct", product + "\n"}, {"manufacturer", "Maker\n"},
        {"product", productName + "\n"}, {"serial", serial + "\n"},     {"busnum", sysName.left(1).toUtf8() + "\n"},
        {"devpath", sysName.mid(2).toUtf8() + "\n"}, {"speed", "5000\n"},
    };
    for (const auto& [name, value] : attributes) {
        test::writeFileUnder(root, folder + "/" + name, value);
    }
    test::makeSymlinkUnder(root, "sys/bus/usb/devices/" + sysName, "../../../devices/pci0000:00/0000:00:14.0/usb" +
                                                                       sysName.left(1) + "/" + sysName);
}

}  // namespace

TEST(CaptureDeviceManager, ListsEachUniqueIdOnceInDiscoveryOrder) {
    auto camera = videoDevice(QStringLiteral("cam"), QStringLiteral("Integrated Webcam"),
                              platform::CaptureDeviceType::builtInCamera);
    auto card = platform::SyntheticCaptureDevices::demoCamera();
    card.uniqueID = QStringLiteral("card");
    card.name = QStringLiteral("USB3 Video");
    auto renamedRepeat = camera;
    renamedRepeat.name = QStringLiteral("Integrated Webcam (muxed)");
    const ScriptedCaptureSource source({camera, card, renamedRepeat, card});
    const CaptureDeviceManager manager(source, noAudio, platform::UsbDevices(QStringLiteral("/nonexistent")));

    const auto devices = manager.enumerateVideoDevices();

    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].id, "cam");
    EXPECT_EQ(devices[0].name, "Integrated Webcam");  // the first report wins, not the repeat
    EXPECT_EQ(devices[1].id, "card");
    EXPECT_EQ(devices[1].name, "USB3 Video");
    EXPECT_EQ(devices[1].activeDimensions, QSize(1920, 1080));
    EXPECT_EQ(devices[1].resolutionText(), "1920x1080");
    EXPECT_TRUE(devices[0].activeDimensions.isEmpty());  // no active format
    for (const auto& device : devices) {
        EXPECT_FALSE(device.usbInfo.has_value());
        ASSERT_NE(device.device, nullptr);
        EXPECT_EQ(device.device->uniqueID, device.id);
    }
    EXPECT_EQ(*devices[1].device, card);
}

TEST(CaptureDeviceManager, EmptySourcesGiveEmptyLists) {
    const platform::SyntheticCaptureDevices none;
    const platform::InMemoryAudioDevices failing(platform::AudioDevicesError{QStringLiteral("no server")});
    const CaptureDeviceManager manager(none, failing, platform::UsbDevices(QStringLiteral("/nonexistent")));
    EXPECT_TRUE(manager.listVideoDevices().empty());
    EXPECT_TRUE(manager.discoverAudioDevices().empty());
    EXPECT_TRUE(manager.scanUSBCaptureCards().empty());
}

TEST(CaptureDeviceManager, FindsCaptureCardsOnUsbWithAndWithoutAVideoNode) {
    test::TempDir dir;
    const QString root = dir.path();
    writeUsbDevice(root, QStringLiteral("1-3"), "345f", "2132", "USB3 Video", "ZX81-A");
    writeUsbDevice(root, QStringLiteral("2-1"), "534d", "2109", "USB Video", "ZX81-B");  // no video node
    writeUsbDevice(root, QStringLiteral("1-4"), "046d", "c31c", "USB Keyboard", "ZX81-C");
    const QString cardA = QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb1/1-3");
    test::writeFileUnder(root, cardA + "/1-3:1.0/video4linux/video2/name", "USB3 Video\n");
    test::makeSymlinkUnder(root, "sys/class/video4linux/video2",
                           "../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/video4linux/video2");

    auto visible = videoDevice(QStringLiteral("video-a"), QStringLiteral("USB3 Video"));
    visible.devicePath = QStringLiteral("/dev/video2");
    const ScriptedCaptureSource source({visible});
    const CaptureDeviceManager manager(source, noAudio, platform::UsbDevices(root));

    const auto cards = manager.scanUSBCaptureCards();
    ASSERT_EQ(cards.size(), 2u);  // sorted by vendor id; the keyboard is no card
    EXPECT_EQ(usbIdPairText(cards[0].vendorID, cards[0].productID), "0x345F:0x2132");
    EXPECT_EQ(usbIdPairText(cards[1].vendorID, cards[1].productID), "0x534D:0x2109");
    EXPECT_EQ(cards[1].locationID, 0x02100000u);
    EXPECT_EQ(cards[1].displayName(), "USB Video");
    EXPECT_EQ(cards[1].serialNumber, "ZX81-B");  // kept for matching, never printed
    for (const auto& card : cards) {
        EXPECT_FALSE(card.diagnosticID().contains(QStringLiteral("ZX81"))) << card.diagnosticID().toStdString();
    }

    // Only the first card has a video device; it leads back to its USB identity.
    const auto listed = manager.listVideoDevices();
    ASSERT_EQ(listed.size(), 1u);
    const auto usb = manager.usbDeviceInfo(listed[0]);
    ASSERT_TRUE(usb.has_value());
    EXPECT_EQ(usb->idPairText(), "0x345F:0x2132");
    EXPECT_EQ(usb->locationID, 0x01300000u);
}

TEST(CaptureDeviceManager, MatchesUsbIdsFromUniqueOrModelId) {
    const auto byUniqueID = CaptureDeviceManager::matchUSBDevice(
        videoDevice(QStringLiteral("0x01300000345f2132"), QStringLiteral("USB3 Video")));
    ASSERT_TRUE(byUniqueID.has_value());
    EXPECT_EQ(*byUniqueID, (USBIdentityPair{0x345F, 0x2132}));
    const auto byModelID = CaptureDeviceManager::matchUSBDevice(
        videoDevice(QStringLiteral("cam"), QStringLiteral("Cam"), platform::CaptureDeviceType::externalCamera,
                    QStringLiteral("VendorID_1133 ProductID_2085")));
    ASSERT_TRUE(byModelID.has_value());
    EXPECT_EQ(*byModelID, (USBIdentityPair{1133, 2085}));
    EXPECT_FALSE(CaptureDeviceManager::matchUSBDevice(videoDevice(QStringLiteral("cam"), QStringLiteral("Cam"))));
}

TEST(CaptureDeviceManager, TellsBuiltInCamerasFromCaptureCards) {
    constexpr auto builtIn = platform::CaptureDeviceType::builtInCamera;
    constexpr auto external = platform::CaptureDeviceType::externalCamera;
    const QString ms2130sID = QStringLiteral("0x01300000345f2132");  // a known chip family
    struct Case {
        const char* name;
        const char* model;
        platform::CaptureDeviceType type;
        QString uniqueID;
        bool camera;
    };
    const Case cases[] = {
        {"FaceTime HD Camera", "", builtIn, ms2130sID, true},
        {"FaceTime HD Camera", "", external, QStringLiteral("cam"), false},
        {"Integrated Webcam", "", builtIn, QStringLiteral("cam"), true},
        {"Integrated Webcam", "", builtIn, ms2130sID, false},
        {"Integrated Webcam", "Camera BUILT-IN", builtIn, ms2130sID, true},
        {"USB Video Capture", "", builtIn, QStringLiteral("cam"), false},
        {"Webcam", "Elgato Facecam", builtIn, QStringLiteral("cam"), false},
        {"Ravik Link", "", builtIn, QStringLiteral("cam"), false},
        {"内置摄像头", "", builtIn, ms2130sID, true},
        {"Internal Camera", "", builtIn, ms2130sID, true},
    };
    for (const auto& c : cases) {
        auto description = videoDevice(c.uniqueID, QString::fromUtf8(c.name), c.type, QString::fromUtf8(c.model));
        EXPECT_EQ(infoFor(description).isCamera(), c.camera) << c.name << " / " << c.model;
    }
}

TEST(CaptureDeviceManager, TextHelpers) {
    EXPECT_EQ(CaptureDeviceManager::fourCCString(0x34323076), "420v");
    EXPECT_EQ(CaptureDeviceManager::fourCCString(0x42475241), "BGRA");
    EXPECT_EQ(CaptureDeviceManager::fourCCString(0x00000020), "");
    EXPECT_EQ(CaptureDeviceManager::fourCCString(0x41FF4242), "A?BB");
    const std::tuple<const char*, bool, bool> transfers[] = {
        {"ITU_R_2100_HLG", true, false}, {"SMPTE_ST_2084_PQ", true, false}, {"ITU_R_709_2", false, true},
        {"Linear", false, true},         {"IEC_sRGB", false, false},
    };
    for (const auto& [name, hdr, sdr] : transfers) {
        EXPECT_EQ(CaptureDeviceManager::isHDRTransferFunctionName(QString::fromLatin1(name)), hdr) << name;
        EXPECT_EQ(CaptureDeviceManager::isSDRTransferFunctionName(QString::fromLatin1(name)), sdr) << name;
    }
}

TEST(CaptureDeviceManager, DiscoversAudioInputsAndPairsTheCardsOwn) {
    platform::AudioSource mic;
    mic.name = QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo");
    mic.description = QStringLiteral("Built-in Audio Analog Stereo");
    mic.bus = QStringLiteral("pci");
    platform::AudioSource monitor;
    monitor.name = QStringLiteral("alsa_output.pci.monitor");
    monitor.description = QStringLiteral("Monitor of Built-in Audio");
    monitor.isMonitor = true;
    platform::AudioSource cardAudio;
    cardAudio.name = QStringLiteral("alsa_input.usb-MacroSilicon_USB3_Video-02.analog-stereo");
    cardAudio.description = QStringLiteral("USB3 Video Analog Stereo");
    cardAudio.bus = QStringLiteral("usb");
    cardAudio.vendorID = 0x345F;
    cardAudio.productID = 0x2132;
    cardAudio.usbLocationID = 0x01300000;
    const platform::InMemoryAudioDevices audio(platform::AudioSourceList{{mic, monitor, cardAudio}, mic.name});
    const platform::SyntheticCaptureDevices none;
    const CaptureDeviceManager manager(none, audio, platform::UsbDevices(QStringLiteral("/nonexistent")));

    const auto inputs = manager.discoverAudioDevices();
    ASSERT_EQ(inputs.size(), 2u);  // the monitor of an output is no input
    EXPECT_EQ(inputs[0].id, mic.name);
    EXPECT_EQ(inputs[1].id, cardAudio.name);
    EXPECT_EQ(inputs[1].name, "USB3 Video Analog Stereo");

    // Named unlike its audio, the card is still paired through its USB location.
    auto card = infoFor(videoDevice(QStringLiteral("0x01300000345f2132"), QStringLiteral("Capture Device")));
    USBDeviceInfo usb;
    usb.vendorID = 0x345F;
    usb.productID = 0x2132;
    usb.locationID = 0x01300000;
    card.usbInfo = usb;
    const auto paired = manager.findPairedAudioDevice(card, inputs);
    ASSERT_TRUE(paired.has_value());
    EXPECT_EQ(paired->id, cardAudio.name);

    // A built-in camera and no device at all take the system's default input.
    const auto camera = infoFor(videoDevice(QStringLiteral("cam"), QStringLiteral("Integrated Webcam"),
                                            platform::CaptureDeviceType::builtInCamera));
    for (const auto& device : {std::optional<CaptureDeviceInfo>(camera), std::optional<CaptureDeviceInfo>()}) {
        const auto fallback = manager.findPairedAudioDevice(device, inputs);
        ASSERT_TRUE(fallback.has_value());
        EXPECT_EQ(fallback->id, mic.name);
    }
}
