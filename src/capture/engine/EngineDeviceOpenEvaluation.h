#pragma once

#include "capture/engine/CaptureTelemetry.h"
#include "platform/SerialQueue.h"
#include "platform/capture/CaptureDevice.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace framewell {

class CaptureDeviceManager;
class FileLogger;

// The first look at a video device the engine configured: its USB identity
// and format profile go to the log, its chip's quality warning is
// published, and one telemetry report tells how far it got ("streaming",
// "open_no_frames", "enumerated_not_open"). The configuration marks the
// device; the start completion evaluates it, so the open state it reports
// is always the start's answer. The USB and profile work reads system files
// and runs on the engine's utility queue; the open state is judged on the
// main thread. Owned by PreviewSessionStore. Main thread only, except
// where noted.
class EngineDeviceOpenEvaluation {
public:
    // What the evaluation needs of its engine; every pointer and function is set.
    struct Host {
        std::shared_ptr<platform::SerialQueue> utilityQueue;  // drained before the engine's members go
        const CaptureDeviceManager* deviceManager = nullptr;
        FileLogger* logger = nullptr;
        CaptureTelemetry* telemetry = nullptr;
        std::function<void(std::function<void()>)> post;  // to the main queue while the engine lives
        std::function<bool()> isRunning;
        std::function<bool()> hasFreshVideoSignal;
        std::function<void(const QString& warningKey)> publishChipQualityWarning;
    };

    explicit EngineDeviceOpenEvaluation(Host host);
    EngineDeviceOpenEvaluation(const EngineDeviceOpenEvaluation&) = delete;
    EngineDeviceOpenEvaluation& operator=(const EngineDeviceOpenEvaluation&) = delete;

    // The device the configuration has just added (null: none), replacing
    // one not evaluated yet.
    void markConfigured(std::shared_ptr<platform::CaptureDevice> device);
    // Evaluates the marked device, once; nothing when none is marked.
    void evaluatePending();

private:
    // On the utility queue.
    void evaluate(const std::shared_ptr<platform::CaptureDevice>& device);
    void judge(const std::optional<QString>& warningKey, CaptureTelemetry::DeviceConnected report);

    Host host_;
    std::shared_ptr<platform::CaptureDevice> pending_;
};

}  // namespace framewell
