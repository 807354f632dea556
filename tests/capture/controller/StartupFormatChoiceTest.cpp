#include "ControllerTestFixture.h"

#include "capture/controller/CaptureDeviceController.h"
#include "capture/controller/PixelFormatPreference.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace framewell::test {
namespace {

using platform::CaptureDeviceDescription;
using platform::CaptureFormatDescription;
using platform::SyntheticCaptureDevices;

// One format of the device: size and its best rate (fractional rates allowed).
struct DeviceFormat {
    int width;
    int height;
    double maxFPS;
};

USBDeviceInfo usbIdentity(int vendorID, int productID) {
    USBDeviceInfo usb;
    usb.vendorID = vendorID;
    usb.productID = productID;
    return usb;
}

enum class Kind { exactByUSBInfo, exactByUniqueID, otherCard, otherCardWithExactLookingID, camera };

CaptureDeviceInfo makeDevice(Kind kind, const std::vector<DeviceFormat>& formats) {
    auto description = std::make_shared<CaptureDeviceDescription>();
    for (const DeviceFormat& f : formats) {
        description->formats.push_back(
            SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), f.width, f.height, {f.maxFPS}));
    }
    CaptureDeviceInfo info;
    switch (kind) {
    case Kind::exactByUSBInfo:
        info.id = QStringLiteral("card-a");
        info.name = QStringLiteral("USB3 Video");
        info.usbInfo = usbIdentity(0x345F, 0x2130);
        break;
    case Kind::exactByUniqueID:
        // No USB record: the identity comes from the device's own unique id.
        info.id = QStringLiteral("0x1420000345f2130");
        info.name = QStringLiteral("USB3 Video");
        break;
    case Kind::otherCard:
        info.id = QStringLiteral("card-b");
        info.name = QStringLiteral("HDMI Capture");
        info.usbInfo = usbIdentity(0x534D, 0x2109);
        break;
    case Kind::otherCardWithExactLookingID:
        // The USB record is the authority; the ids in the name do not count.
        info.id = QStringLiteral("0x1420000345f2130");
        info.name = QStringLiteral("HDMI Capture");
        info.usbInfo = usbIdentity(0x345F, 0x2131);
        break;
    case Kind::camera:
        info.id = QStringLiteral("builtin");
        info.name = QStringLiteral("FaceTime HD Camera");
        description->deviceType = platform::CaptureDeviceType::builtInCamera;
        break;
    }
    description->uniqueID = info.id;
    description->name = info.name;
    info.device = description;
    return info;
}

class StartupFormatChoiceTest : public ControllerTestFixture {
protected:
    void SetUp() override { makeStore(); }

    // A fresh controller; the fixture's reporter starts empty with it.
    std::unique_ptr<CaptureDeviceController> makeController() {
        reporter.clear();
        return makeBareWindow();
    }
};

const QString lockedLine = QStringLiteral(
    "[Resolution Default] exact 345F:2130 startup locked to 1920x1080 safe baseline (variant capped to 60 FPS)");

struct ResolutionCase {
    const char* name;
    Kind kind;
    std::vector<ResolutionOption> options;
    std::vector<DeviceFormat> formats;
    std::optional<ResolutionOption> expected;
    std::optional<QString> expectedLog;  // absent: nothing logged
};

TEST_F(StartupFormatChoiceTest, ResolutionDecisionTable) {
    const std::vector<ResolutionOption> fourKDown = {{3840, 2160, 0}, {2560, 1440, 3}, {1920, 1080, 7}, {1920, 1080, 8}};
    const std::vector<ResolutionCase> cases = {
        {"exact card locks the first 1080p option whatever the rates", Kind::exactByUSBInfo, fourKDown,
         {{3840, 2160, 60}, {1920, 1080, 30}}, ResolutionOption{1920, 1080, 7}, lockedLine},
        {"exact card recognised by its unique id", Kind::exactByUniqueID, fourKDown, {{1920, 1080, 30}},
         ResolutionOption{1920, 1080, 7}, lockedLine},
        {"a USB record of another card outweighs an exact-looking id", Kind::otherCardWithExactLookingID,
         {{1920, 1080, 0}}, {{1920, 1080, 30}}, ResolutionOption{1920, 1080, 0},
         QStringLiteral("[Resolution Default] capture-card startup uses 1920x1080@30")},
        {"exact card without 1080p falls through to the capture-card rules", Kind::exactByUSBInfo,
         {{2560, 1440, 0}, {1280, 720, 1}}, {{2560, 1440, 30}, {1280, 720, 60}}, ResolutionOption{1280, 720, 1},
         QStringLiteral("[Resolution Default] capture-card startup uses 1280x720@60")},
        {"card with 1080p60 starts there instead of 4K", Kind::otherCard, {{3840, 2160, 0}, {1920, 1080, 2}},
         {{3840, 2160, 30}, {1920, 1080, 60}}, ResolutionOption{1920, 1080, 2},
         QStringLiteral("[Resolution Default] capture-card startup uses 1920x1080 safe baseline (selected variant "
                        "capped to 60 FPS) instead of highest 3840x2160 to preserve USB stability")},
        {"59.94 counts as sixty", Kind::otherCard, {{1920, 1080, 0}}, {{1920, 1080, 59.94}},
         ResolutionOption{1920, 1080, 0},
         QStringLiteral("[Resolution Default] capture-card startup uses 1920x1080 safe baseline (selected variant "
                        "capped to 60 FPS) instead of highest 1920x1080 to preserve USB stability")},
        {"any 1080p format's rate counts, not only the option's own", Kind::otherCard,
         {{2560, 1440, 0}, {1920, 1080, 1}}, {{2560, 1440, 30}, {1920, 1080, 30}, {1920, 1080, 60}},
         ResolutionOption{1920, 1080, 1},
         QStringLiteral("[Resolution Default] capture-card startup uses 1920x1080 safe baseline (selected variant "
                        "capped to 60 FPS) instead of highest 2560x1440 to preserve USB stability")},
        {"card whose 1080p reaches only 30", Kind::otherCard, {{3840, 2160, 0}, {1920, 1080, 1}},
         {{3840, 2160, 30}, {1920, 1080, 30}}, ResolutionOption{1920, 1080, 1},
         QStringLiteral("[Resolution Default] capture-card startup uses 1920x1080@30")},
        {"58.5 is below the sixty class", Kind::otherCard, {{1920, 1080, 0}}, {{1920, 1080, 58.5}},
         ResolutionOption{1920, 1080, 0}, QStringLiteral("[Resolution Default] capture-card startup uses 1920x1080@58")},
        {"no 1080p: first option within 1080p at sixty", Kind::otherCard, {{2560, 1440, 0}, {1280, 720, 1}},
         {{2560, 1440, 30}, {1280, 720, 60}}, ResolutionOption{1280, 720, 1},
         QStringLiteral("[Resolution Default] capture-card startup uses 1280x720@60")},
        {"no 1080p: a wider sixty option does not qualify", Kind::otherCard, {{2560, 1440, 0}, {1280, 720, 1}},
         {{2560, 1440, 60}, {1280, 720, 30}}, ResolutionOption{2560, 1440, 0}, std::nullopt},
        {"only 720p30: first option, silently", Kind::otherCard, {{1280, 720, 4}}, {{1280, 720, 30}},
         ResolutionOption{1280, 720, 4}, std::nullopt},
        {"camera always takes its first option", Kind::camera, {{3840, 2160, 0}, {1920, 1080, 1}},
         {{3840, 2160, 30}, {1920, 1080, 60}}, ResolutionOption{3840, 2160, 0}, std::nullopt},
        {"no options", Kind::otherCard, {}, {{1920, 1080, 60}}, std::nullopt, std::nullopt},
    };
    for (const ResolutionCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeController();
        const auto result = controller->chooseStartupResolution(c.options, makeDevice(c.kind, c.formats));
        EXPECT_EQ(result, c.expected);
        const QStringList expectedLog = c.expectedLog ? QStringList{*c.expectedLog} : QStringList{};
        EXPECT_EQ(reporter.lines, expectedLog);
    }
}

struct FormatCase {
    const char* name;
    Kind kind;
    QString preference;
    QString reason;
    std::vector<FormatVariant> variants;
    std::optional<FormatVariant> expected;
    std::optional<QString> expectedLog;
};

TEST_F(StartupFormatChoiceTest, FormatDecisionTable) {
    const std::vector<FormatVariant> mixed = {
        {0, QStringLiteral("yuvs"), 120}, {1, QStringLiteral("420v"), 60}, {2, QStringLiteral("yuvs"), 60},
        {3, QStringLiteral("2vuy"), 30}};
    const QString mixedList = QStringLiteral(" candidates=yuvs@120,420v@60,yuvs@60,2vuy@30");
    const std::vector<FormatVariant> exactPair = {{0, QStringLiteral("yuvs"), 60}, {1, QStringLiteral("420v"), 60}};
    const QString connect = QStringLiteral("connect");
    const QString resolution = QStringLiteral("resolution");
    const QString ab = QStringLiteral("[Format A/B] reason=");

    const std::vector<FormatCase> cases = {
        {"auto on connect skips 120 fps and takes the top in range", Kind::otherCard, QStringLiteral("auto"), connect,
         mixed, mixed[1], ab + "connect pref=auto selected=420v@60" + mixedList},
        {"preferred family offered at the top rate", Kind::otherCard, QStringLiteral("yuvs"), connect, mixed, mixed[2],
         ab + "connect pref=yuvs selected=yuvs@60" + mixedList},
        {"preference is trimmed and lower-cased, aliases count", Kind::otherCard, QStringLiteral("  YUY2\n"), connect,
         mixed, mixed[2], ab + "connect pref=yuy2 selected=yuvs@60" + mixedList},
        {"frame rate wins over the pixel format", Kind::otherCard, QStringLiteral("2vuy"), connect, mixed, mixed[1],
         ab + "connect pref=2vuy unavailable at topFPS=60; fallback=420v@60" + mixedList},
        {"resolution change considers every variant", Kind::otherCard, QStringLiteral("auto"), resolution, mixed,
         mixed[0], ab + "resolution pref=auto selected=yuvs@120" + mixedList},
        {"empty preference reads as auto", Kind::otherCard, QString(), connect, mixed, mixed[1],
         ab + "connect pref=auto selected=420v@60" + mixedList},
        {"30 fps is inside the connect range", Kind::otherCard, QStringLiteral("auto"), connect,
         {{0, QStringLiteral("yuvs"), 120}, {1, QStringLiteral("2vuy"), 30}},
         FormatVariant{1, QStringLiteral("2vuy"), 30},
         ab + "connect pref=auto selected=2vuy@30 candidates=yuvs@120,2vuy@30"},
        {"only 120 fps offered: all variants are candidates", Kind::otherCard, QStringLiteral("auto"), connect,
         {{0, QStringLiteral("420v"), 120}, {1, QStringLiteral("yuvs"), 120}},
         FormatVariant{0, QStringLiteral("420v"), 120},
         ab + "connect pref=auto selected=420v@120 candidates=420v@120,yuvs@120"},
        {"only below 30 offered: all variants are candidates", Kind::otherCard, QStringLiteral("nv12"), connect,
         {{0, QStringLiteral("yuvs"), 25}, {1, QStringLiteral("420v"), 25}},
         FormatVariant{1, QStringLiteral("420v"), 25},
         ab + "connect pref=nv12 selected=420v@25 candidates=yuvs@25,420v@25"},
        {"unknown preference matches its own code case-insensitively", Kind::otherCard, QStringLiteral("dmb1"),
         connect, {{0, QStringLiteral("420v"), 60}, {1, QStringLiteral("DMB1"), 60}},
         FormatVariant{1, QStringLiteral("DMB1"), 60},
         ab + "connect pref=dmb1 selected=DMB1@60 candidates=420v@60,DMB1@60"},
        {"uyvy alias selects 2vuy", Kind::otherCard, QStringLiteral("UYVY"), connect,
         {{0, QStringLiteral("420v"), 60}, {1, QStringLiteral("2vuy"), 60}},
         FormatVariant{1, QStringLiteral("2vuy"), 60},
         ab + "connect pref=uyvy selected=2vuy@60 candidates=420v@60,2vuy@60"},
        {"exact card on connect uses the 420v family", Kind::exactByUSBInfo, QStringLiteral("auto"), connect,
         exactPair, exactPair[1], ab + "connect pref=v024 selected=420v@60 candidates=yuvs@60,420v@60"},
        {"exact card by unique id on connect uses the 420v family", Kind::exactByUniqueID, QString(), connect,
         exactPair, exactPair[1], ab + "connect pref=v024 selected=420v@60 candidates=yuvs@60,420v@60"},
        {"exact card on a resolution change keeps auto", Kind::exactByUSBInfo, QStringLiteral("auto"), resolution,
         exactPair, exactPair[0], ab + "resolution pref=auto selected=yuvs@60 candidates=yuvs@60,420v@60"},
        {"exact card keeps an explicit choice", Kind::exactByUSBInfo, QStringLiteral("yuvs"), connect, exactPair,
         exactPair[0], ab + "connect pref=yuvs selected=yuvs@60 candidates=yuvs@60,420v@60"},
        {"no variants", Kind::otherCard, QStringLiteral("auto"), connect, {}, std::nullopt, std::nullopt},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeController();
        controller->setMacOSCapturePixelFormatPreference(c.preference);
        const auto result = controller->chooseStartupFormat(c.variants, makeDevice(c.kind, {}), c.reason);
        EXPECT_EQ(result, c.expected);
        const QStringList expectedLog = c.expectedLog ? QStringList{*c.expectedLog} : QStringList{};
        EXPECT_EQ(reporter.lines, expectedLog);
    }
}

TEST_F(StartupFormatChoiceTest, PreferenceIsStoredAndDefaultsToAuto) {
    auto controller = makeController();
    EXPECT_EQ(controller->macOSCapturePixelFormatPreference(), QStringLiteral("auto"));
    int changes = 0;
    QObject::connect(controller.get(), &CaptureDeviceController::changed, [&] { ++changes; });
    controller->setMacOSCapturePixelFormatPreference(QStringLiteral("yuvs"));
    controller->setMacOSCapturePixelFormatPreference(QStringLiteral("yuvs"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(defaults.stringValue(QStringLiteral("macOSCapturePixelFormatPreference")), QStringLiteral("yuvs"));
    // A second window reads the same stored choice.
    EXPECT_EQ(makeController()->macOSCapturePixelFormatPreference(), QStringLiteral("yuvs"));
}

TEST_F(StartupFormatChoiceTest, DecisionsReachTheFileLogOnceWhoeverWritesIt) {
    struct Case {
        const char* name;
        bool withReporter;
        int controllerFileLines;  // written by the controller itself
        qsizetype reportedLines;
    };
    const std::vector<Case> cases = {
        {"without a reporter the controller writes the file log", false, 1, 0},
        {"the reporter writes the file log in its place", true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeController();
        if (!c.withReporter) {
            controller->setWindowReporter(nullptr);
        }
        const int before = countLines(lockedLine);
        controller->chooseStartupResolution({{1920, 1080, 7}}, makeDevice(Kind::exactByUSBInfo, {{1920, 1080, 60}}));
        EXPECT_EQ(countLines(lockedLine) - before, c.controllerFileLines);
        EXPECT_EQ(reporter.lines.filter(lockedLine).size(), c.reportedLines);
    }
}

TEST(PixelFormatPreferenceTest, EffectivePreference) {
    struct Case {
        QString stored;
        bool exact;
        bool connect;
        QString expected;
    };
    const std::vector<Case> cases = {
        {QStringLiteral(" Auto \n"), false, true, QStringLiteral("auto")},
        {QStringLiteral(" Auto \n"), true, true, QStringLiteral("v024")},
        {QString(), true, true, QStringLiteral("v024")},
        {QStringLiteral("auto"), true, false, QStringLiteral("auto")},
        {QStringLiteral("YUVS"), true, true, QStringLiteral("yuvs")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(effectivePixelFormatPreference(c.stored, c.exact, c.connect), c.expected);
    }
}

}  // namespace
}  // namespace framewell::test
