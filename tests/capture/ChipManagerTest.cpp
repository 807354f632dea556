#include "capture/ChipManager.h"

#include "app/FileLogger.h"
#include "capture/DeviceStrategy.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "support/FakeHidDevice.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace framewell {
namespace {

using test::FakeHidHost;

const MS213xDeviceInfo ms2130{0x345F, 0x2130, 4, false, QStringLiteral("MS2130")};

class ChipManagerTest : public ::testing::Test {
protected:
    ChipManagerTest() : manager_(std::make_unique<ChipManager>(host_, &scheduler_, &logger_)) {
        QObject::connect(manager_.get(), &ChipManager::willChange, [this] { ++willChangeCount_; });
        QObject::connect(manager_.get(), &ChipManager::changed, [this] { ++changedCount_; });
    }

    ChipManager& manager() { return *manager_; }

    // Lets queued HID work finish, then runs what it posted to the main thread.
    void settle() {
        manager_->hidQueue().sync([] {});
        scheduler_.runPending();
    }

    QString logText() {
        logger_.flush();
        QFile file(logger_.logFileURL());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    platform::VirtualClock clock_;
    platform::ManualScheduler scheduler_{clock_};
    test::ScopedMainScheduler mainScheduler_{scheduler_};
    test::TempDir folder_;
    FileLogger logger_{folder_.file(QStringLiteral("log.txt")), clock_};
    FakeHidHost host_;
    std::unique_ptr<ChipManager> manager_;
    int willChangeCount_ = 0;
    int changedCount_ = 0;
};

void expectFreshState(const ChipManager& m) {
    EXPECT_FALSE(m.isChipConnected());
    EXPECT_TRUE(m.chipModel().isEmpty());
    EXPECT_EQ(m.chipVID(), 0);
    EXPECT_EQ(m.chipPID(), 0);
    EXPECT_FALSE(m.hdmiSignalPresent());
    EXPECT_EQ(m.hdmiInputWidth() + m.hdmiInputHeight() + m.hdmiInputFPS(), 0);
    EXPECT_EQ(m.usbOutputWidth() + m.usbOutputHeight() + m.usbOutputFPS() + m.audioChannelCount(), 0);
    for (const QString& text : {m.hdmiColorDepth(), m.hdmiColorSpace(), m.audioSampleRate(), m.audioChannels(),
                                m.chipIDName(), m.hdmiResolutionName(), m.scalerInfo()}) {
        EXPECT_TRUE(text.isEmpty()) << text.toStdString();
    }
    for (double control : {m.hwBrightness(), m.hwContrast(), m.hwSaturation(), m.hwHue()}) {
        EXPECT_EQ(control, 0.5);
    }
    EXPECT_EQ(m.preciseRefreshRate(), 0.0);
    EXPECT_EQ(m.pixelClockMHz(), 0.0);
    EXPECT_TRUE(m.diagnosticMessages().isEmpty());
    EXPECT_TRUE(m.signalEvents().isEmpty());
    EXPECT_FALSE(m.firmwareInfo().has_value());
    EXPECT_FALSE(m.edidInfo().has_value());
    EXPECT_FALSE(m.isReadingFlash());
}

TEST_F(ChipManagerTest, FreshManagerPublishesInitialStateAndStartsTheLibraryOnce) {
    expectFreshState(manager());
    EXPECT_EQ(ChipManager::maxSignalEvents, 50);
    EXPECT_EQ(ChipManager::startupPictureValue, 128);
    EXPECT_EQ(manager().hidQueue().label(), QStringLiteral("com.ravik.chip.hid"));
    EXPECT_EQ(host_.starts(), 1);
    EXPECT_EQ(host_.stops(), 0);
    EXPECT_TRUE(host_.opens().empty());
}

TEST_F(ChipManagerTest, StopPollingOnFreshManagerOpensAndClosesNothingAndIsRepeatable) {
    for (int call = 0; call < 2; ++call) {
        manager().stopPolling();
        settle();
        expectFreshState(manager());
    }
    EXPECT_TRUE(host_.opens().empty());
    EXPECT_EQ(scheduler_.pendingCount(), 0u);
}

TEST_F(ChipManagerTest, OpenPublishesTheChipAndStopPollingClosesItOnceAndResetsOnlyItsFields) {
    const auto device = host_.addDevice();
    manager().setFirmwareInfo(FirmwareInfo{QStringLiteral("2024-05-01"), std::nullopt, std::nullopt, true, 10});
    manager().publishQualityWarning(DeviceStrategy::classifyDevice(QStringLiteral("Actions AM8352")));
    manager().openChip(ms2130, QStringLiteral("/dev/hidraw3"));

    // Nothing is published before the main thread runs the follow-up.
    manager().hidQueue().sync([] {});
    EXPECT_FALSE(manager().isChipConnected());
    scheduler_.runPending();

    ASSERT_EQ(host_.opens().size(), 1u);
    EXPECT_EQ(host_.opens()[0].vendorID, 0x345F);
    EXPECT_EQ(host_.opens()[0].productID, 0x2130);
    EXPECT_EQ(host_.opens()[0].path, std::optional<QString>(QStringLiteral("/dev/hidraw3")));
    EXPECT_TRUE(manager().isChipConnected());
    EXPECT_EQ(manager().chipModel(), QStringLiteral("MS2130"));
    EXPECT_EQ(manager().chipVID(), 0x345F);
    EXPECT_EQ(manager().chipPID(), 0x2130);

    const int changesBefore = changedCount_;
    manager().stopPolling();
    manager().stopPolling();
    settle();
    EXPECT_EQ(device->closeCount, 1);
    EXPECT_FALSE(manager().isChipConnected());
    EXPECT_TRUE(manager().chipModel().isEmpty());
    EXPECT_TRUE(manager().diagnosticMessages().isEmpty());
    // Fields the reset does not name keep their values.
    EXPECT_EQ(manager().chipVID(), 0x345F);
    ASSERT_TRUE(manager().firmwareInfo().has_value());
    EXPECT_EQ(manager().firmwareInfo()->buildDate, std::optional<QString>(QStringLiteral("2024-05-01")));
    // Observers hear about every change, before and after it.
    EXPECT_EQ(changedCount_, changesBefore + 2);
    EXPECT_EQ(willChangeCount_, changedCount_);
}

TEST_F(ChipManagerTest, ReopeningClosesThePreviousHandleFirst) {
    const auto first = host_.addDevice();
    const auto second = host_.addDevice();
    manager().openChip(ms2130);
    manager().openChip(ms2130);
    settle();
    EXPECT_EQ(first->closeCount, 1);
    EXPECT_EQ(second->closeCount, 0);
    ASSERT_EQ(host_.opens().size(), 2u);
    EXPECT_FALSE(host_.opens()[1].path.has_value());
    EXPECT_TRUE(manager().isChipConnected());
}

TEST_F(ChipManagerTest, MissingChipIsLoggedOncePerDisconnectionAndPublishesNothing) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        manager().openChip(ms2130);
    }
    settle();
    EXPECT_FALSE(manager().isChipConnected());
    EXPECT_EQ(changedCount_, 0);
    EXPECT_EQ(logText().count(QStringLiteral("[Chip HID] no device ids=0x345F:0x2130")), 1);

    // A stop starts a new disconnection: the next miss is logged again.
    manager().stopPolling();
    manager().openChip(ms2130);
    settle();
    EXPECT_EQ(logText().count(QStringLiteral("[Chip HID] no device")), 2);
}

TEST_F(ChipManagerTest, ReleaseClosesTheHandleAndStopsTheLibraryAndLateJobsDoNothing) {
    const auto device = host_.addDevice();
    manager().openChip(ms2130);
    manager().hidQueue().sync([] {});
    // The follow-up for the main thread is still queued when the manager goes away.
    manager().stopPolling();
    manager_.reset();
    EXPECT_EQ(device->closeCount, 1);
    EXPECT_EQ(host_.stops(), 1);
    scheduler_.runPending();  // must not touch the released manager
}

TEST_F(ChipManagerTest, LibraryThatDoesNotStartIsNotStoppedAndIsLogged) {
    FakeHidHost failing;
    failing.setStartSucceeds(false);
    {
        ChipManager other(failing, &scheduler_, &logger_);
    }
    EXPECT_EQ(failing.starts(), 1);
    EXPECT_EQ(failing.stops(), 0);
    EXPECT_TRUE(logText().contains(QStringLiteral("[Chip HID] HID library did not start")));
}

TEST_F(ChipManagerTest, QualityWarningsArePublishedAsLocalisationKeys) {
    struct Case {
        const char* label;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {"Actions AM8352", QStringLiteral("capture.chip_quality.low_end")},
        {"am8352 clone", QStringLiteral("capture.chip_quality.low_end")},
        {"MacroSilicon MS2130", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const DeviceStrategy strategy = DeviceStrategy::classifyDevice(QString::fromUtf8(c.label));
        EXPECT_EQ(ChipManager::qualityWarningKey(strategy), c.key);
        EXPECT_EQ(manager().publishQualityWarning(strategy), c.key);
    }
    // The same warning twice is listed once, and the line carries the key, never the literal text.
    ASSERT_EQ(manager().diagnosticMessages().size(), 1);
    EXPECT_EQ(manager().diagnosticMessages()[0].text, QStringLiteral("capture.chip_quality.low_end"));
}

// The real host on a machine without the chip: the library's use is counted
// across hosts, a stop without a start does not shut it down, and opening a
// missing device fails with an error instead of a handle.
TEST(HidApiHostTest, LibraryUseIsCountedAndMissingDevicesFailToOpen) {
    const int before = platform::HidLibrary::userCount();
    {
        platform::HidApiHost first;
        platform::HidApiHost second;
        second.stopLibrary();  // never started: must not release anyone else's use
        EXPECT_EQ(platform::HidLibrary::userCount(), before);
        ASSERT_TRUE(first.startLibrary());
        ASSERT_TRUE(second.startLibrary());
        EXPECT_EQ(platform::HidLibrary::userCount(), before + 2);
        second.stopLibrary();
        EXPECT_EQ(platform::HidLibrary::userCount(), before + 1);

        const std::optional<QString> paths[] = {QString(), QStringLiteral("/nonexistent/hidraw-test"), std::nullopt};
        for (const auto& path : paths) {
            // 0x0001:0x0001 belongs to no capture chip.
            const auto opened = first.open(0x0001, 0x0001, path);
            EXPECT_FALSE(opened.has_value()) << path.value_or(QStringLiteral("<ids>")).toStdString();
        }
    }  // `first` gives back the use it still holds
    EXPECT_EQ(platform::HidLibrary::userCount(), before);
}

}  // namespace
}  // namespace framewell
