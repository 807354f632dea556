#pragma once

// Header-only: test binaries that link the capture area include it; the
// shared support library itself sits below the capture area.

#include "capture/CaptureDeviceManager.h"
#include "capture/engine/CaptureTelemetry.h"
#include "capture/engine/PreviewSessionStore.h"
#include "capture/engine/PrimarySourceConfirmationPresenter.h"
#include "platform/ManualScheduler.h"
#include "platform/audio/InMemoryAudioDevices.h"
#include "platform/capture/SyntheticCaptureBackend.h"
#include "platform/capture/SyntheticCaptureDevices.h"
#include "platform/usb/UsbDevices.h"
#include "support/FakeAudioPlaybackEngine.h"

#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace framewell::test {

// A presenter that records each sheet and keeps its answer callback, so a test
// answers (or never answers) the question itself.
class ScriptedConfirmationPresenter final : public PrimarySourceConfirmationPresenter {
public:
    bool hasWindow = true;
    std::vector<Sheet> sheets;
    std::vector<std::function<void(int)>> answers;

    bool presentCriticalSheet(const Sheet& sheet, std::function<void(int response)> onResponse) override {
        if (!hasWindow) {
            return false;
        }
        sheets.push_back(sheet);
        answers.push_back(std::move(onResponse));
        return true;
    }
};

// Telemetry that is switched on (unless told otherwise) and records what it
// was given.
class RecordingCaptureTelemetry final : public CaptureTelemetry {
public:
    bool enabled = true;
    QStringList events;  // "attempted <class>", "finished ok|failed <code>", "ended", "device <vid>:<pid>"
    QSet<QString> reportedDevices;
    std::vector<DeviceConnected> deviceReports;

    bool isEnabled() const override { return enabled; }
    void reportConnectAttempted(const QUuid&, const QString& deviceClass) override {
        events << QStringLiteral("attempted ") + deviceClass;
    }
    void reportConnectFinished(const QUuid&, std::int64_t, bool success, const std::optional<QString>& errorCode,
                               const std::optional<QString>&, const QString&) override {
        events << QStringLiteral("finished ") + QLatin1String(success ? "ok " : "failed ") + errorCode.value_or(QString());
    }
    void reportSessionEnded(std::int64_t) override { events << QStringLiteral("ended"); }
    bool shouldReportDevice(const QString& vendorID, const QString& productID) override {
        const QString key = vendorID + QLatin1Char(':') + productID;
        if (reportedDevices.contains(key)) {
            return false;
        }
        reportedDevices.insert(key);
        return true;
    }
    void reportDeviceConnected(const DeviceConnected& report) override {
        deviceReports.push_back(report);
        events << QStringLiteral("device ") + report.vendorID + QLatin1Char(':') + report.productID;
    }
};

// A capture engine on the synthetic backend and the test's virtual time. The
// main queue is the test's ManualScheduler; the engine's serial queues are
// real threads, so drain() alternates barriers on them with the main queue's
// due work until neither has anything left.
class CaptureEngineHarness {
public:
    CaptureEngineHarness(platform::ManualScheduler& scheduler, const platform::Clock& clock, FileLogger& log,
                         platform::UserDefaults& defaults, L10nManager& l10n,
                         platform::NotificationCenter& notifications, const QString& folder)
        : scheduler_(scheduler), log_(log), defaults_(defaults), l10n_(l10n), notifications_(notifications),
          folder_(folder), deviceManager(noVideoDevices_, noAudioDevices_, platform::UsbDevices(folder + "/sys")) {
        options.clock = &clock;
    }

    std::unique_ptr<PreviewSessionStore> makeStore() { return std::make_unique<PreviewSessionStore>(services()); }

    // The services makeStore() gives the engine, for a test that changes one.
    PreviewSessionStore::Services services() {
        PreviewSessionStore::Services services;
        services.captureBackend = backend;
        services.defaults = &defaults_;
        services.mainScheduler = &scheduler_;
        services.logger = &log_;
        services.l10n = &l10n_;
        services.notifications = &notifications_;
        services.telemetry = &telemetry;
        services.deviceManager = &deviceManager;
        services.audioDevices = &audioDevices;
        services.audioPlaybackEngineFactory = audioEngines.factory();
        services.audioConverterFactory = FakeAudioConverter::make;
        services.confirmationPresenter = presenter;
        services.storageRoots =
            OutputDirectories::Roots{folder_ + "/Movies/RavikFramewell", folder_ + "/Support/RavikFramewell/Captures"};
        services.cacheFolder = folder_ + "/Cache/RavikFramewell";
        return services;
    }

    // A USB capture card offering `formats`, active on the first one at its
    // fastest rate, added to the backend.
    std::shared_ptr<platform::SyntheticCaptureDevice> addCard(
        const QString& uniqueID, std::vector<platform::CaptureFormatDescription> formats, bool muxed = false,
        const QString& name = QStringLiteral("USB Capture HDMI"),
        const QString& modelID = QStringLiteral("UVC Camera VendorID_13407 ProductID_8496")) {
        platform::CaptureDeviceDescription description;
        description.uniqueID = uniqueID;
        description.modelID = modelID;
        description.name = name;
        description.deviceType = platform::CaptureDeviceType::externalCamera;
        description.transportType = platform::captureTransportUSB;
        description.formats = std::move(formats);
        description.activeFormatIndex = 0;
        if (!description.formats.empty() && !description.formats[0].frameRateRanges.empty()) {
            description.activeMinFrameDuration = description.formats[0].frameRateRanges[0].minFrameDuration;
        }
        platform::SyntheticDeviceOptions deviceOptions = options;
        deviceOptions.muxed = muxed;
        auto device = platform::SyntheticCaptureDevice::makeVideo(description, deviceOptions);
        backend->addDevice(device);
        return device;
    }

    // A 1080p card at 30 and 60 fps (420v).
    std::shared_ptr<platform::SyntheticCaptureDevice> addDefaultCard(const QString& uniqueID = QStringLiteral(
                                                                         "0x1420000345f2130"),
                                                                     bool muxed = false) {
        return addCard(uniqueID, {platform::SyntheticCaptureDevices::fixedRateFormat(QStringLiteral("420v"), 1920,
                                                                                      1080, {60.0, 30.0})},
                       muxed);
    }

    std::shared_ptr<platform::SyntheticCaptureDevice> addAudioDevice(const QString& uniqueID, const QString& name) {
        auto device = platform::SyntheticCaptureDevice::makeAudio(uniqueID, name, options);
        backend->addDevice(device);
        return device;
    }

    // Runs everything that is due: the engine's queued work, then the main
    // queue's, until both are quiet. Does not move virtual time.
    // A recording stopped through the sample-buffer writer is let finish
    // too, unless a test holds the writer's finish.
    void drain(PreviewSessionStore& store) {
        drainQueues(store);
        if (!finishGate_ && store.isFinalizingRecording() &&
            store.movieFileRecordingPhase().kind() == MovieFileRecordingPhase::Kind::idle) {
            settleRecording(store);
        }
    }
    void drainQueues(PreviewSessionStore& store) {
        for (int round = 0; round < 100; ++round) {
            store.waitForQueuedWork();
            if (scheduler_.runPending() == 0) {
                store.waitForQueuedWork();
                if (scheduler_.runPending() == 0) {
                    return;
                }
            }
        }
        ADD_FAILURE() << "capture engine did not settle";
    }

    // Confirms, configures and starts `device` the way the main window does;
    // true when the session runs.
    bool startRunning(PreviewSessionStore& store, const std::shared_ptr<platform::SyntheticCaptureDevice>& device) {
        store.setConfirmedPrimarySource(MacPrimarySourceIdentity::nativeCapture(device->uniqueID()));
        store.configureVideoDevice(device, std::nullopt, false);
        drain(store);
        std::optional<bool> running;
        store.startSession({}, [&running](bool ok) { running = ok; });
        drain(store);
        return running.value_or(false);
    }

    // Delivers `count` frames of the running device and lets the engine
    // publish them.
    void deliverFrames(PreviewSessionStore& store, const std::shared_ptr<platform::SyntheticCaptureDevice>& device,
                       int count = 3) {
        device->emitVideoFrames(count);
        drain(store);
    }

    // ---- Recordings ----
    // Plenty of free space for recordings, whatever the machine has.
    static constexpr std::int64_t recordingFreeSpace = std::int64_t{64} << 30;

    // Starts a real recording of the running `device` through the engine
    // (the sample-buffer writer, as on every Linux machine): a frame first
    // when none has given the frame size yet, a free-space probe that
    // passes, then the default settings and a MOV file. The files go below
    // the test's folder. Answers the publication path or the start's error.
    std::expected<QString, CaptureEngineError> startRecording(
        PreviewSessionStore& store, const std::shared_ptr<platform::SyntheticCaptureDevice>& device,
        const std::optional<QString>& prefix = std::nullopt) {
        if (!store.actualResolution()) {
            deliverFrames(store, device, 1);
        }
        store.setHomeVolumeFreeSpaceProbe([] { return std::optional<std::int64_t>(recordingFreeSpace); });
        auto started = store.startRecording(prefix, RecordingCodec::hevc, RecordingBitrate::medium, false,
                                            ContainerFormat::mov, device);
        // The writer opens its file on the finish queue; samples count from then on.
        if (!finishGate_) {
            store.recordingFinishQueue().sync([] {});
        }
        drain(store);
        return started;
    }
    // As startRecording(), failing the test when the start fails.
    void startRecordingOrFail(PreviewSessionStore& store,
                              const std::shared_ptr<platform::SyntheticCaptureDevice>& device) {
        const auto started = startRecording(store, device);
        ASSERT_TRUE(started.has_value()) << started.error().localizedDescription.toStdString();
        ASSERT_TRUE(store.isRecording());
    }

    // Blocks the engine's writer-finish queue until releaseRecordingFinish(),
    // so a stop stays pending (the engine reads Stopping meanwhile).
    void holdRecordingFinish(PreviewSessionStore& store) {
        auto gate = std::make_shared<std::promise<void>>();
        finishGate_ = gate;
        std::shared_future<void> opened = gate->get_future().share();
        store.recordingFinishQueue().async([opened] { opened.wait(); });
    }
    // The running recording's writer fails with `url` holding what it wrote
    // so far: the stop detaches the writer, whose own report is held back
    // (releaseRecordingFinish() lets it come late) while the failure reaches
    // the engine. Answers the failed generation.
    std::uint64_t failRecordingWriter(PreviewSessionStore& store, const QString& url) {
        const std::uint64_t generation = store.activeRecordingGeneration().value_or(0);
        holdRecordingFinish(store);
        store.stopRecording();
        FourKRecordingFinish failed;
        failed.error =
            RecordingWriterError{QStringLiteral("RavikFramewell.Writer"), 5, QStringLiteral("encoder stopped")};
        failed.url = url;
        store.handleFourKWriterFinished(generation, failed);
        return generation;
    }
    // Opens a held finish queue without waiting for anything (a test's
    // tear-down, so the engine can finish what it holds).
    void openRecordingFinish() {
        if (const std::shared_ptr<std::promise<void>> gate = std::exchange(finishGate_, nullptr)) {
            gate->set_value();
        }
    }
    void releaseRecordingFinish(PreviewSessionStore& store) {
        if (const std::shared_ptr<std::promise<void>> gate = std::exchange(finishGate_, nullptr)) {
            gate->set_value();
        }
        settleRecording(store);
    }

    // Lets a finishing recording end: the writer's finish, the finaliser
    // (which may answer from its own thread) and the completion on the main
    // queue, until no stop is under way.
    void settleRecording(PreviewSessionStore& store) {
        settleUntil(store, [&store] { return !store.isFinalizingRecording(); });
    }
    // Runs the engine's queues, the writer's finish queue (unless it is
    // held) and the main queue until `done` holds; work that other threads
    // still do (the finaliser) is waited for until it posts its result.
    void settleUntil(PreviewSessionStore& store, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            if (!finishGate_) {
                store.recordingFinishQueue().sync([] {});
            }
            drainQueues(store);
            if (done()) {
                return;
            }
            while (scheduler_.pendingCount() == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "the recording did not settle";
                    return;
                }
                std::this_thread::yield();
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the recording did not settle";
                return;
            }
        }
    }

    // Stops the running recording and waits until it has fully ended.
    void stopRecordingAndSettle(PreviewSessionStore& store) {
        store.stopRecording();
        settleRecording(store);
    }

    std::shared_ptr<platform::SyntheticCaptureBackend> backend = std::make_shared<platform::SyntheticCaptureBackend>();
    std::shared_ptr<ScriptedConfirmationPresenter> presenter = std::make_shared<ScriptedConfirmationPresenter>();
    RecordingCaptureTelemetry telemetry;
    platform::SyntheticDeviceOptions options;
    // The engine's sound server: no outputs until a test gives some, so no
    // test reaches a real server.
    platform::InMemoryAudioDevices audioDevices{platform::AudioSourceList{}};
    // The monitor's playback graphs: each starts at once on a 48 kHz planar
    // stereo route unless a test scripts otherwise; never a real server.
    FakeAudioPlaybackEngines audioEngines;

private:
    platform::ManualScheduler& scheduler_;
    FileLogger& log_;
    platform::UserDefaults& defaults_;
    L10nManager& l10n_;
    platform::NotificationCenter& notifications_;
    QString folder_;
    platform::SyntheticCaptureDevices noVideoDevices_;
    platform::InMemoryAudioDevices noAudioDevices_{platform::AudioSourceList{}};
    std::shared_ptr<std::promise<void>> finishGate_;

public:
    CaptureDeviceManager deviceManager;
};

}  // namespace framewell::test
