#pragma once

#include "capture/recording/ProcessedFrameBus.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace framewell {

class FileLogger;
class L10nManager;
class MacV21CleanOutputWindowController;
class MacV21VCamRawFallback;
class StudioMacController;
class StudioMacVirtualCamera;
class V21VideoEnhancementController;
namespace platform {
class Scheduler;
}

// Publishes the single-source enhanced picture as the virtual camera and in
// the clean output window. Both take processed frames through one tap on
// the processed frame bus; when processed frames stop (enhancement off or
// stalled) the raw fallback feeds captured frames to the camera instead.
// While the director workspace runs its own camera output, the single-source
// feed stands down.
//
// Published state and operations belong to the main thread; the frame
// handler runs on the bus's publishing thread and reads only the emit flags.
class MacV21VirtualCameraBridge : public QObject {
    Q_OBJECT
public:
    struct Environment {
        StudioMacController* studio = nullptr;
        StudioMacVirtualCamera* camera = nullptr;
        V21VideoEnhancementController* enhancement = nullptr;
        ProcessedFrameBus* bus = nullptr;
        MacV21VCamRawFallback* fallback = nullptr;
        MacV21CleanOutputWindowController* cleanWindow = nullptr;
        FileLogger* logger = nullptr;
        const L10nManager* l10n = nullptr;
        QString bundleIdentifier;  // empty: unknown
        platform::Scheduler* scheduler = nullptr;
        std::function<double()> hostNow;  // seconds on the host media clock
    };
    // The shared instances of the application.
    static Environment applicationEnvironment();

    explicit MacV21VirtualCameraBridge(Environment environment, QObject* parent = nullptr);
    ~MacV21VirtualCameraBridge() override;
    static MacV21VirtualCameraBridge& shared();

    bool isSingleModeVirtualCameraActive() const { return isSingleModeVirtualCameraActive_; }
    bool isCleanOutputWindowOpen() const { return isCleanOutputWindowOpen_; }
    bool isBusy() const { return isBusy_; }
    const std::optional<QString>& statusError() const { return statusError_; }

    // Recomputes the emit flags, the bus tap and the raw fallback.
    void reconcile();
    // Starts the camera when neither the single-source camera nor the camera
    // device is on, else stops it. Does nothing while a switch runs.
    QCoro::Task<> toggleVirtualCamera();
    void toggleCleanOutputWindow();

    // The virtual camera's tap on the bus.
    static ProcessedFrameTap virtualCameraTap();

signals:
    void changed();

private:
    // What the frame handler reads on the bus's thread.
    struct Gate {
        std::mutex lock;  // guards the two flags
        bool emitToCMIO = false;
        bool emitToCleanWindow = false;
    };

    void setSingleModeVirtualCameraActive(bool active);
    void setCleanOutputWindowOpen(bool open);
    void setBusy(bool busy);
    void setStatusError(std::optional<QString> error);
    void installHooksIfNeeded();
    void postReconcile();
    ProcessedFrameBus::Handler makeFrameHandler() const;

    Environment environment_;
    bool isSingleModeVirtualCameraActive_ = false;
    bool isCleanOutputWindowOpen_ = false;
    bool isBusy_ = false;
    std::optional<QString> statusError_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
    bool hooksInstalled_ = false;
};

}  // namespace framewell
