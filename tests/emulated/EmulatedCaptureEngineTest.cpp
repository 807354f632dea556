// The capture engine on the Linux backend, streaming from the emulated
// driver: what a user sees when a device cannot start or restart, a rate
// change on a running card, and a card lost mid-stream as the main window
// handles it.
#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/CaptureDeviceManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/engine/CaptureStartFailure.h"
#include "platform/Clock.h"
#include "platform/ManualScheduler.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/audio/InMemoryAudioDevices.h"
#include "platform/capture/CaptureFourCC.h"
#include "platform/capture/CaptureSession.h"
#include "platform/capture/LinuxCaptureBackend.h"
#include "platform/capture/ScriptedDeviceMonitor.h"
#include "platform/capture/V4l2CaptureDevices.h"
#include "platform/usb/UsbDevices.h"
#include "shell/CaptureDeviceEventBridge.h"
#include "support/TestMainWindowModel.h"
#include "ui/main-window/MainWindowSession.h"
#include "studio/StudioMacController.h"
#include "support/CaptureEngineHarness.h"
#include "support/FakeWindowReporter.h"
#include "support/ScopedMainScheduler.h"
#include "support/TempDir.h"

#include "V4l2Emulation.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <thread>

namespace framewell {
namespace {

using namespace std::chrono_literals;
using test::V4l2Emulation;

class EmulatedCaptureEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_V4L2_EMULATION(emulation);
        defaults.set(QString::fromLatin1(L10nManager::preferredLanguageKey), QStringLiteral("en"));
    }
    void TearDown() override {
        if (store) {
            store->stopSession();
            drain();
        }
    }

    // The engine on the machine's real backend, listing the nodes below `root`.
    PreviewSessionStore& makeStore(const QString& root) {
        auto services = harness.services();
        backend = std::make_shared<platform::LinuxCaptureBackend>(
            std::make_shared<const platform::V4l2CaptureDevices>(root, platform::V4l2NodeOpener::system()),
            std::make_shared<const platform::InMemoryAudioDevices>(platform::AudioSourceList{}));
        services.captureBackend = backend;
        store = std::make_unique<PreviewSessionStore>(services);
        return *store;
    }

    std::shared_ptr<platform::CaptureDevice> card() const {
        const auto devices = backend->devices(platform::CaptureMediaType::video);
        return devices.empty() ? nullptr : devices.front();
    }

    void drain() { harness.drain(*store); }

    // The main window's capture control over the engine, its device list
    // and removals from the nodes below `root`, its reports in `reporter`.
    struct Window {
        Window(EmulatedCaptureEngineTest& test, const QString& root)
            : listing(root, platform::V4l2NodeOpener::system()),
              manager(listing, noSound, platform::UsbDevices(root + "/sys")),
              view(test.scheduler, test.defaults, test.l10n),
              capture(MainWindowSession::Services{
                  .store = test.store.get(),
                  .deviceManager = &manager,
                  .studio = &studio,
                  .model = view.model.get(),
                  .notifications = &test.notifications,
                  .scheduler = &test.scheduler,
                  .logger = &test.log,
                  .defaults = &test.defaults,
                  .l10n = &test.l10n,
                  .clipboard = nullptr,
                  .fileReveal = nullptr,
                  .isApplicationTerminating = {},
                  .hooks = {},
              }),
              events(monitor, manager,
                     CaptureDeviceEventBridge::Handlers{
                         .connected = [this](const platform::CaptureDeviceDescription& d) { capture.deviceArrived(d); },
                         .disconnected = [this](const platform::CaptureDeviceDescription& d) { capture.deviceLost(d); },
                     }) {
            capture.reportTo(&reporter);
            capture.launch();
        }
        const platform::V4l2CaptureDevices listing;
        const platform::InMemoryAudioDevices noSound{platform::AudioSourceList{}};
        const CaptureDeviceManager manager;
        platform::ScriptedDeviceMonitor monitor;
        StudioMacController studio;
        test::FakeWindowReporter reporter;  // the window's status log and toasts
        test::TestMainWindowModel view;     // the window's own recording reports
        MainWindowSession capture;
        CaptureDeviceEventBridge events;

        QString lastToast() const { return reporter.toasts.empty() ? QString() : reporter.toasts.back().text; }
    };

    // Confirms and configures `device` the way the main window does.
    // `pinsOutputTiming`: configured as a card whose post-start format the
    // engine repairs at device level.
    void configure(const std::shared_ptr<platform::CaptureDevice>& device, bool pinsOutputTiming = false) {
        store->setConfirmedPrimarySource(MacPrimarySourceIdentity::nativeCapture(device->uniqueID()));
        store->configureVideoDevice(device, std::nullopt, pinsOutputTiming);
        drain();
    }
    // Configures `device` and starts the session; what the start answered.
    std::optional<bool> start(const std::shared_ptr<platform::CaptureDevice>& device, bool pinsOutputTiming = false) {
        configure(device, pinsOutputTiming);
        std::optional<bool> running;
        store->startSession({}, [&running](bool ok) { running = ok; });
        drain();
        return running;
    }

    test::TempDir temp;
    platform::VirtualClock clock;
    platform::ManualScheduler scheduler{clock};
    test::ScopedMainScheduler mainScheduler{scheduler};
    FileLogger log{temp.file(QStringLiteral("ravik_capture.log")), clock};
    platform::UserDefaults defaults{temp.file(QStringLiteral("defaults.json"))};
    L10nManager l10n{defaults};
    platform::NotificationCenter notifications;
    test::CaptureEngineHarness harness{scheduler, clock, log, defaults, l10n, notifications, temp.path()};
    V4l2Emulation emulation;
    std::shared_ptr<platform::LinuxCaptureBackend> backend;
    std::unique_ptr<PreviewSessionStore> store;
};

TEST_F(EmulatedCaptureEngineTest, ADeviceThatCannotStartIsTheEnginesErrorAndNotRunning) {
    struct Case {
        const char* fault;  // "refuse-format:" is completed with the chosen format; "": unplugged
        const char* advice;
    };
    const Case cases[] = {
        {"busy-on-open", "Close the other program that uses it"},
        {"nospc-on-streamon", "Lower the resolution or frame rate"},
        {"refuse-format:", "Choose a lower resolution or another format"},
        {"", "Plug it in again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        V4l2Emulation local;
        const QString path = local.addNode(0, "usb-capture-card");
        makeStore(local.root());
        const auto device = card();
        ASSERT_TRUE(device);
        configure(device);
        QByteArray fault = c.fault;
        if (fault.endsWith(':')) {
            const std::uint32_t code = platform::CaptureFourCC::v4l2ForName(device->activeFormat()->fourCC);
            for (int shift = 0; shift < 32; shift += 8) fault += char((code >> shift) & 0xff);
        }
        if (fault.isEmpty()) {
            local.unplug(path);
        } else {
            local.script(path, fault.constData());
        }

        QStringList shown;
        const auto observation = notifications.addObserver(captureStartFailedNotification, [&](const auto& note) {
            if (const QString* text = std::any_cast<QString>(&note.object)) shown << *text;
        });
        std::optional<bool> running;
        store->startSession({}, [&running](bool ok) { running = ok; });
        drain();

        EXPECT_EQ(running, std::optional<bool>(false));
        EXPECT_FALSE(store->isRunning());
        EXPECT_FALSE(store->session()->isRunning());
        EXPECT_TRUE(store->lastError().contains(QLatin1String(c.advice))) << store->lastError().toStdString();
        EXPECT_TRUE(store->lastError().contains(device->localizedName()));
        EXPECT_EQ(shown, QStringList{store->lastError()});
        // Nothing is left streaming.
        const QStringList streamOn = local.calls(0, "VIDIOC_STREAMON");
        EXPECT_EQ(streamOn.size(), fault == "nospc-on-streamon" ? 1 : 0);
        EXPECT_EQ(local.calls(0, "VIDIOC_STREAMOFF").size(), 0);
        store->stopSession();
        drain();
        store.reset();
    }
}

// The presentation times of the frames an output of the running session
// gets, by the frame duration the stream stamps them with.
class FrameTimes {
public:
    void attach(platform::CaptureOutput& output) {
        output.setSampleBufferDelegate(
            [this](platform::CaptureOutput&, const platform::SampleBuffer& sample) {
                std::lock_guard guard(lock_);
                (sample.duration == platform::MediaTime{1, 30} ? at30_ : at60_).push_back(sample.presentationTime.seconds());
                changed_.notify_all();
            },
            queue_);
    }
    // Waits (within a generous bound) for `count` frames stamped 1/30 or 1/60.
    bool waitFor(bool thirty, std::size_t count) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, 10s, [&] { return (thirty ? at30_ : at60_).size() >= count; });
    }
    // Frames per second from the median gap between capture times, so a
    // frame a loaded machine dropped on the way does not read as a lower rate.
    double rate(bool thirty) const {
        std::lock_guard guard(lock_);
        const auto& times = thirty ? at30_ : at60_;
        std::vector<double> gaps;
        for (std::size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
        if (gaps.empty()) return 0;
        std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t(gaps.size() / 2), gaps.end());
        const double median = gaps[gaps.size() / 2];
        return median > 0 ? 1.0 / median : 0;
    }

private:
    std::shared_ptr<platform::SerialQueue> queue_ = std::make_shared<platform::SerialQueue>(QStringLiteral("test.frames"));
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<double> at60_;
    std::vector<double> at30_;
};

TEST_F(EmulatedCaptureEngineTest, ARateChangeRestartsTheRunningCardAtTheNewRate) {
    const QString path = emulation.addNode(0, "usb-capture-card");
    makeStore(emulation.root());
    const auto device = card();
    ASSERT_TRUE(device);
    ASSERT_EQ(start(device), std::optional<bool>(true));
    ASSERT_EQ(device->activeVideoMinFrameDuration(), (platform::CaptureFrameDuration{1, 60}));

    FrameTimes frames;
    const auto output = platform::CaptureOutput::makeVideoDataOutput();
    frames.attach(*output);
    store->session()->addOutput(output);
    ASSERT_TRUE(frames.waitFor(false, 12));

    emulation.clearLog();
    const auto changed = store->changeFrameRate(30, device);
    ASSERT_TRUE(changed.has_value()) << changed.error().localizedDescription.toStdString();
    drain();
    ASSERT_TRUE(frames.waitFor(true, 12));
    store->session()->removeOutput(output);
    output->setSampleBufferDelegate({}, nullptr);

    // The driver was asked for the new interval on the open node: stream
    // off, new buffers, stream on; the device was never opened again.
    const QStringList setRate = emulation.calls(0, "VIDIOC_S_PARM");
    ASSERT_FALSE(setRate.isEmpty());
    EXPECT_TRUE(setRate.last().contains(QLatin1String("-> 1/30 = 0"))) << setRate.last().toStdString();
    EXPECT_EQ(emulation.calls(0, "VIDIOC_STREAMOFF").size(), 1);
    EXPECT_EQ(emulation.calls(0, "VIDIOC_STREAMON").size(), 1);
    EXPECT_TRUE(emulation.calls(0, "open").isEmpty());
    // What the engine reads back is the driver's answer.
    EXPECT_EQ(device->activeVideoMinFrameDuration(), (platform::CaptureFrameDuration{1, 30}));
    EXPECT_TRUE(store->isRunning());

    // Measured from the driver's capture times: the rate halved.
    EXPECT_GT(frames.rate(false), 45.0);
    EXPECT_GT(frames.rate(true), 20.0);
    EXPECT_LT(frames.rate(true), 40.0);
}

TEST_F(EmulatedCaptureEngineTest, ACardLostMidStreamIsHandledOnceByTheWindow) {
    struct Case {
        const char* fault;   // empty: unplugged by the test while streaming
        bool systemRemoval;  // the system also reports the node removed
    };
    for (const Case c : {Case{"unplug-after:6", true}, Case{"eio-after:6", false}, Case{"", true}}) {
        SCOPED_TRACE(c.fault);
        V4l2Emulation local;
        const QString path = local.addNode(0, "usb-capture-card");
        if (*c.fault) local.script(path, c.fault);
        makeStore(local.root());
        auto window = std::make_unique<Window>(*this, local.root());
        platform::ScriptedDeviceMonitor& monitor = window->monitor;
        const auto device = card();
        ASSERT_TRUE(device);
        ASSERT_EQ(start(device), std::optional<bool>(true));
        if (!*c.fault) {
            // The system tells first; the stream's own failure follows while
            // the window is still taking the session down.
            std::this_thread::sleep_for(50ms);  // a few frames
            local.unplug(path);
            monitor.removeVideoDevice(path, QString());
            ASSERT_TRUE(store->deviceDisconnected());
            std::this_thread::sleep_for(100ms);
        }
        // The stream's failure reaches the main queue from its own thread.
        drain();
        for (int i = 0; i < 500 && !store->deviceDisconnected(); ++i) {
            std::this_thread::sleep_for(10ms);
            drain();
        }
        ASSERT_TRUE(store->deviceDisconnected());
        if (*c.fault && c.systemRemoval) {
            monitor.removeVideoDevice(path, QString());
            drain();
        }

        const QStringList entries = window->reporter.lines;
        EXPECT_EQ(entries.filter(QStringLiteral("[USB] Device disconnected: ")).size(), 1)
            << entries.join('\n').toStdString();
        EXPECT_EQ(store->disconnectedDeviceName(), device->localizedName());
        EXPECT_TRUE(window->lastToast().startsWith(l10n.text(QStringLiteral("device.disconnected"))))
            << window->lastToast().toStdString();
        EXPECT_FALSE(store->isRunning());
        window.reset();
        store.reset();
    }
}

TEST_F(EmulatedCaptureEngineTest, ARestartTheBusCannotCarryTellsTheUserWhatToDo) {
    const QString path = emulation.addNode(0, "usb-capture-card");
    makeStore(emulation.root());
    Window window(*this, emulation.root());
    const auto device = card();
    ASSERT_TRUE(device);
    ASSERT_EQ(start(device), std::optional<bool>(true));

    emulation.script(path, "nospc-on-streamon");
    ASSERT_TRUE(store->changeFrameRate(30, device).has_value());
    const QString advice = l10n.localized(QStringLiteral("error.capture_start_bandwidth"), {device->localizedName()});
    for (int i = 0; i < 500 && window.lastToast() != advice; ++i) {
        std::this_thread::sleep_for(10ms);
        drain();
    }
    EXPECT_EQ(window.lastToast(), advice);
    EXPECT_FALSE(store->deviceDisconnected());  // the card is still there
    // Taken as a start that failed: not running, the advice is the error,
    // and the session's stream is closed so a new start opens it again.
    EXPECT_FALSE(store->isRunning());
    EXPECT_FALSE(store->session()->isRunning());
    EXPECT_EQ(store->lastError(), advice);
    store->stopSession();
    drain();
}

QStringList logLinesOf(FileLogger& log, const QString& path, const QString& fragment) {
    log.flush();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(fragment);
}

TEST_F(EmulatedCaptureEngineTest, APostStartRepairIsVerifiedByTheDriversAnswerAfterTheRestart) {
    struct Case {
        const char* fault;  // empty: the driver takes the interval asked for
        bool verified;
        const char* setRate;  // the driver's S_PARM answer
    };
    for (const Case c : {Case{"", true, "-> 1/30 = 0"}, Case{"round-interval", false, "-> 1001/30000 = 0"}}) {
        SCOPED_TRACE(c.fault);
        V4l2Emulation local;
        const QString path = local.addNode(0, "usb-capture-card");
        makeStore(local.root());
        const auto device = card();
        ASSERT_TRUE(device);
        ASSERT_EQ(start(device, true), std::optional<bool>(true));
        const auto format = device->activeFormat();
        ASSERT_TRUE(format);
        if (*c.fault) local.script(path, c.fault);
        local.clearLog();

        // The log goes on across the cases: only this case's lines count.
        const QString logPath = temp.file(QStringLiteral("ravik_capture.log"));
        const auto linesSince = [&, skip = logLinesOf(log, logPath, QString()).size()](const QString& fragment) {
            return logLinesOf(log, logPath, QString()).mid(skip).filter(fragment);
        };
        std::optional<std::expected<void, CaptureEngineError>> verdict;
        const auto requested =
            store->repairFormatAfterStart(*format, device, 30, [&verdict](const auto& result) { verdict = result; });
        ASSERT_TRUE(requested.has_value()) << requested.error().localizedDescription.toStdString();
        // The stream restarts on its own thread; the verdict follows on the main queue.
        for (int i = 0; i < 500 && !verdict; ++i) {
            std::this_thread::sleep_for(10ms);
            drain();
        }
        ASSERT_TRUE(verdict);

        const QStringList setRate = local.calls(0, "VIDIOC_S_PARM");
        ASSERT_FALSE(setRate.isEmpty());
        EXPECT_TRUE(setRate.last().contains(QLatin1String(c.setRate))) << setRate.last().toStdString();
        EXPECT_EQ(local.calls(0, "VIDIOC_STREAMON").size(), 1);
        const QStringList verifiedLines =
            linesSince(QStringLiteral("[MS2130 Stability] verified device-level post-start format 1920x1080@30.00"));
        const QStringList refusedLines = linesSince(QStringLiteral("post-start format not verified"));
        EXPECT_EQ(verdict->has_value(), c.verified);
        if (c.verified) {
            EXPECT_EQ(verifiedLines.size(), 1);
            EXPECT_TRUE(refusedLines.isEmpty());
        } else {
            EXPECT_TRUE(verifiedLines.isEmpty());
            ASSERT_EQ(refusedLines.size(), 1);
            EXPECT_TRUE(refusedLines.front().contains(QLatin1String("expected 30.00, got 29.970")))
                << refusedLines.front().toStdString();
            EXPECT_EQ(verdict->error().localizedDescription,
                      QStringLiteral("Driver runs another post-start frame rate: expected 30.00, got 29.970"));
        }
        store->stopSession();
        drain();
        store.reset();
    }
}

}  // namespace
}  // namespace framewell
