#include "ui/MainWindowModelFixture.h"
#include "ui/main-window/DeviceLabels.h"

namespace framewell::test {
namespace {

CaptureDeviceInfo device(const QString& id, const QString& name) { return CaptureDeviceInfo{id, name, {}, {}, {}}; }

CaptureDeviceInfo usbDevice(const QString& id, const QString& name, int vendor, int product, const QString& serial) {
    CaptureDeviceInfo info = device(id, name);
    USBDeviceInfo usb;
    usb.vendorID = vendor;
    usb.productID = product;
    usb.serialNumber = serial;
    info.usbInfo = usb;
    return info;
}

TEST(DeviceLabelsTest, IdentityKeysNameOnePhysicalDevice) {
    auto platformDevice = std::make_shared<platform::CaptureDeviceDescription>();
    platformDevice->modelID = QStringLiteral("model");
    CaptureDeviceInfo noUSB = device(QStringLiteral("x"), QStringLiteral("name"));
    noUSB.device = platformDevice;
    struct Case {
        CaptureDeviceInfo device;
        QString key;
    };
    for (const Case& c :
         {Case{usbDevice("a", "USB3 Video", 0x534D, 0x2109, " \n\t"), "534D:2109|USB3 Video"},
          Case{usbDevice("b", "Card", 0xab, 0x1, " SN42 "), "00AB:0001|SN42"}, Case{noUSB, "avf|model|name"}}) {
        EXPECT_EQ(DeviceLabels::deviceIdentityKey(c.device), c.key);
    }
}

TEST(DeviceLabelsTest, NamesakesAreNumberedInListOrder) {
    const std::vector<CaptureDeviceInfo> devices{device("1", "Cam"), device("2", "Cam"), device("3", "Other")};
    EXPECT_EQ(DeviceLabels::deviceDisplayName(devices, devices[0]), QStringLiteral("Cam #1"));
    EXPECT_EQ(DeviceLabels::deviceDisplayName(devices, devices[1]), QStringLiteral("Cam #2"));
    EXPECT_EQ(DeviceLabels::deviceDisplayName(devices, devices[2]), QStringLiteral("Other"));
    EXPECT_EQ(DeviceLabels::deviceDisplayName(devices, device("9", "Cam")), QStringLiteral("Cam"));
    const std::vector<RVAudioDeviceInfo> audio{{"a", "Mic", {}}, {"b", "Mic", {}}};
    EXPECT_EQ(DeviceLabels::audioDeviceDisplayName(audio, audio[1]), QStringLiteral("Mic #2"));
}

TEST(DeviceLabelsTest, SizesReadInBinaryUnits) {
    struct Case {
        qint64 bytes;
        const char* text;
    };
    for (const Case& c :
         {Case{-5, "0 B"}, Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1.0 KB"}, Case{1'048'575, "1024.0 KB"},
          Case{1'048'576, "1.0 MB"}, Case{1'073'741'823, "1024.0 MB"}, Case{1'073'741'824, "1.00 GB"}}) {
        EXPECT_EQ(DeviceLabels::fileSizeText(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    }
}

class FourKPreferenceTest : public MainWindowModelFixture {};

TEST_F(FourKPreferenceTest, TheSetStaysSortedAndUniqueAndEveryCallIsLogged) {
    const CaptureDeviceInfo b = usbDevice("b", "B", 0x534D, 0x2109, "SERIAL-B");
    const CaptureDeviceInfo a = usbDevice("a", "A", 0x1234, 0x0001, "");
    facts.devices = {a, b};
    facts.selectedDeviceID = QStringLiteral("a");
    const std::unique_ptr<MainWindowModel> model = makeModel();
    model->sync();

    model->setFourKPreference(true, b);
    model->setFourKPreference(true, b);
    model->setFourKPreference(true, a);
    model->setFourKPreference(false, usbDevice("c", "C", 1, 1, ""));
    const platform::DefaultsArray stored =
        defaults.arrayValue(QStringLiteral("preferredFourKCaptureDevices")).value_or(platform::DefaultsArray{});
    EXPECT_EQ(stored, (platform::DefaultsArray{QStringLiteral("1234:0001|A"), QStringLiteral("534D:2109|SERIAL-B")}));
    EXPECT_EQ(model->preferredFourKCaptureDeviceKeys().size(), 2);
    ASSERT_EQ(sink.loggerLines.size(), 4);
    EXPECT_EQ(sink.loggerLines[0],
              QStringLiteral("I|Capture|[4K Preference] device=534D:2109|<SERIAL_REDACTED> preferred=true"));
    EXPECT_EQ(sink.loggerLines[3], QStringLiteral("I|Capture|[4K Preference] device=0001:0001|C preferred=false"));
    for (const QString& line : sink.loggerLines) {
        EXPECT_FALSE(line.contains(QStringLiteral("SERIAL-B")));
    }
}

TEST_F(FourKPreferenceTest, TheSwitchFollowsOnlyTheSelectedDevice) {
    const CaptureDeviceInfo selected = device("a", "A");
    const CaptureDeviceInfo other = device("b", "B");
    facts.devices = {selected, other};
    facts.selectedDeviceID = QStringLiteral("a");
    const std::unique_ptr<MainWindowModel> model = makeModel();
    model->sync();
    model->setFourKPreference(true, other);
    EXPECT_FALSE(model->viewState().preferFourKForCurrentDevice);
    model->setFourKPreference(true, selected);
    EXPECT_TRUE(model->viewState().preferFourKForCurrentDevice);
}

}  // namespace
}  // namespace framewell::test
