#pragma once

#include "../engine/EngineTestFixture.h"

#include "capture/controller/CaptureDeviceController.h"
#include "capture/FourKVerificationReport.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/controller/CaptureWindowHooks.h"
#include "platform/audio/AudioDevices.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "support/FakeWindowReporter.h"
#include "support/QtPrinters.h"

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <memory>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace framewell::test {

inline const QString genericModel = QStringLiteral("UVC Camera VendorID_1234 ProductID_22136");
inline const QString exactModel = QStringLiteral("UVC Camera VendorID_13407 ProductID_8496");  // 345F:2130

inline platform::CaptureFrameDuration durationFor(double rate) {
    return platform::SyntheticCaptureDevices::range(rate, rate).minFrameDuration;
}

// Puts the engine's 4K coordinator where a card already running 4K leaves it:
// "upgraded" at once, or "probing" on a 1080p card whose switch never answers.
inline void driveFourKCoordinator(PreviewSessionStore& store, bool atFourK) {
    Resolution4KCoordinator& fourK = store.resolution4K();
    fourK.setEnabledSilently(true);
    const FourKCaptureFormat hd{QStringLiteral("hd"), 1920, 1080, {{1.0, 60.0}}};
    const FourKCaptureFormat uhd{QStringLiteral("uhd"), 3840, 2160, {{1.0, 30.0}}};
    FourKCaptureDevice device;
    device.uniqueID = QStringLiteral("fourk-card");
    device.formats = {hd, uhd};
    device.activeFormat = atFourK ? uhd : hd;
    device.activeMinFrameDuration = 1.0 / 30.0;
    Resolution4KEngineHooks engine;
    engine.switchFormat = [](const FourKCaptureFormat&, double, bool, Resolution4KEngineHooks::SwitchCompletion) {};
    engine.report = [] { return FourKVerificationReport{}; };
    engine.aggregate = [] { return FourKAggregate{1920, 1080, 60.0}; };
    fourK.start(device, true, FourKChipFacts{QStringLiteral("ms2130"), true, false}, true, engine);
    using Kind = Resolution4KCoordinator::UpgradeState::Kind;
    ASSERT_EQ(fourK.state().kind(), atFourK ? Kind::upgraded : Kind::probing);
}

// The video devices the synthetic backend holds right now, as the device
// layer lists them: removing a device from the backend unplugs it.
class BackendVideoDevices final : public platform::CaptureDeviceSource {
public:
    explicit BackendVideoDevices(std::shared_ptr<platform::SyntheticCaptureBackend> backend)
        : backend_(std::move(backend)) {}
    std::vector<platform::CaptureDeviceDescription> devices() const override {
        {
            std::lock_guard lock(lock_);
            callers_.push_back(std::this_thread::get_id());
        }
        std::vector<platform::CaptureDeviceDescription> list;
        for (const auto& device : backend_->devices(platform::CaptureMediaType::video)) {
            list.push_back(device->description());
        }
        return list;
    }
    // The threads the devices were listed on, oldest first.
    std::vector<std::thread::id> callers() const {
        std::lock_guard lock(lock_);
        return callers_;
    }

private:
    std::shared_ptr<platform::SyntheticCaptureBackend> backend_;
    mutable std::mutex lock_;
    mutable std::vector<std::thread::id> callers_;
};

// A sound server whose inputs a test changes between two listings.
class MutableAudioDevices final : public platform::AudioDevices {
public:
    std::expected<platform::AudioSourceList, platform::AudioDevicesError> sources() const override {
        std::lock_guard lock(lock_);
        callers_.push_back(std::this_thread::get_id());
        return list_;
    }
    // The threads the inputs were listed on, oldest first.
    std::vector<std::thread::id> callers() const {
        std::lock_guard lock(lock_);
        return callers_;
    }
    std::expected<platform::AudioOutputList, platform::AudioDevicesError> outputs() const override {
        return platform::AudioOutputList{};
    }
    void setSources(platform::AudioSourceList list) {
        std::lock_guard lock(lock_);
        list_ = std::move(list);
    }

private:
    mutable std::mutex lock_;
    platform::AudioSourceList list_;
    mutable std::vector<std::thread::id> callers_;
};

// Hooks a test scripts: the workspace, termination, the studio's use of a
// device, and a record of what the window asked of the areas above it.
class ScriptedWindowHooks final : public CaptureWindowHooks {
public:
    bool singleWorkspace = true;
    bool terminating = false;
    QStringList studioDevices;
    bool studioSwitchResult = true;
    std::optional<SingleWorkspaceSnapshot> snapshot;
    bool gameMode = false;
    QStringList calls;  // "clearEpoch", "switch <id>", "finish", "restore", "commit", "gameMode"

    bool isSingleWorkspace() const override { return singleWorkspace; }
    bool isApplicationTerminating() const override { return terminating; }
    void clearStudioExternalEpoch() override { calls << QStringLiteral("clearEpoch"); }
    bool studioHoldsDevice(const QString& uniqueID) const override { return studioDevices.contains(uniqueID); }
    void switchPrimaryCaptureDevice(const CaptureDeviceInfo& device, const std::optional<QUuid>&,
                                    std::function<void(bool)> done) override {
        calls << QStringLiteral("switch ") + device.id;
        done(studioSwitchResult);
    }
    void finishPrimarySourceTransition(const std::optional<QUuid>&) override { calls << QStringLiteral("finish"); }
    std::optional<SingleWorkspaceSnapshot> persistedSingleWorkspaceSnapshot() const override { return snapshot; }
    void restoreSingleWorkspace() override { calls << QStringLiteral("restore"); }
    void commitSingleWorkspaceMediaRestore() override { calls << QStringLiteral("commit"); }
    bool isGameMode() const override { return gameMode; }
    void toggleGameMode() override {
        calls << QStringLiteral("gameMode");
        gameMode = !gameMode;
    }
};

// The main window's capture control over a capture engine on the synthetic
// backend and virtual time. The device manager lists what the backend holds
// and the audio inputs the test sets; the USB tree is a sysfs fixture below
// the test's folder (empty unless a test writes one).
class ControllerTestFixture : public EngineTestFixture {
protected:

    // The engine and a shown window (its lease taken).
    // `manager` lists the devices in place of the fixture's.
    CaptureDeviceController& makeWindow(const CaptureDeviceManager* manager = nullptr) {
        reporter.clear();  // a new window starts with an empty log
        window = makeBareWindow(manager);
        window->acquireCaptureUILease();
        return *window;
    }

    // A window that has not been shown: no lease, not kept by the fixture.
    std::unique_ptr<CaptureDeviceController> makeBareWindow(const CaptureDeviceManager* manager = nullptr) {
        if (!store) {
            makeStore();
        }
        auto controller = std::make_unique<CaptureDeviceController>(CaptureDeviceController::Services{
            .store = store.get(),
            .deviceManager = manager ? manager : &deviceManager,
            .scheduler = &scheduler,
            .logger = &log,
            .defaults = &defaults,
            .l10n = &l10n,
            .hooks = &hooks,
        });
        controller->setWindowReporter(&reporter);
        return controller;
    }

    // Moves virtual time by `seconds`, draining on the way. Device listings
    // answer from the engine's utility thread; moving in short slices lets
    // each answer land within one slice of the moment its step ran, not
    // wherever the clock happens to be when the thread posts it.
    void advanceSeconds(double seconds) {
        using namespace std::chrono_literals;
        constexpr platform::Duration slice = 10ms;
        platform::Duration remaining =
            std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(seconds));
        drain();
        while (remaining > platform::Duration::zero()) {
            const platform::Duration step = std::min(slice, remaining);
            scheduler.advance(step);
            drain();
            remaining -= step;
        }
    }

    // Lets the device listings asked for so far answer: the engine's utility
    // queue, then the main queue's due work. Waits on no other queue, so a
    // session start held at its device open stays held.
    void answerListings() {
        std::promise<void> reached;
        store->runOnUtilityQueue([&reached] {
            reached.set_value();
            return std::function<void()>{};
        });
        reached.get_future().wait();
        scheduler.runPending();
    }

    // The window's log lines that contain `fragment`, oldest first.
    QStringList windowLog(const QString& fragment = {}) const {
        QStringList lines;
        for (const QString& line : reporter.lines) {
            if (fragment.isEmpty() || line.contains(fragment)) {
                lines << line;
            }
        }
        return lines;
    }
    QStringList toastTexts() const {
        QStringList texts;
        for (const auto& toast : reporter.toasts) {
            texts << toast.text;
        }
        return texts;
    }

    BackendVideoDevices videoDevices{backend};
    MutableAudioDevices audioInputs;
    CaptureDeviceManager deviceManager{videoDevices, audioInputs, platform::UsbDevices(temp.path() + "/sys")};
    ScriptedWindowHooks hooks;
    // What every window the fixture makes reports to the user.
    FakeWindowReporter reporter;
    std::unique_ptr<CaptureDeviceController> window;

private:
    // Goes first: a device listing still queued on the engine's utility
    // thread reads the sources above, so it ends before they go.
    struct ListingsEnd {
        std::unique_ptr<PreviewSessionStore>& store;
        ~ListingsEnd() {
            if (store) {
                store->waitForQueuedWork();
            }
        }
    } listingsEnd_{store};
};

}  // namespace framewell::test
