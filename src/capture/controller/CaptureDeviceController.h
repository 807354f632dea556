#pragma once

#include "capture/CaptureDeviceInfo.h"
#include "capture/FormatVariant.h"
#include "capture/ResolutionOption.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace framewell {

class CaptureDeviceManager;
class FileLogger;
class PreviewSessionStore;

namespace platform {
class Scheduler;
class UserDefaults;
}  // namespace platform

// The main window's control over the capture card: the resolution and
// format a connect starts the session in, and the window's lease on the
// capture session that every deferred capture step checks. The window hosts
// one and observes changed(); everything runs on the main thread. Engine,
// device manager, scheduler, logger and defaults are borrowed and must
// outlive the controller.
class CaptureDeviceController : public QObject {
    Q_OBJECT
public:
    struct Services {
        PreviewSessionStore* store = nullptr;                 // required
        const CaptureDeviceManager* deviceManager = nullptr;  // required
        platform::Scheduler* scheduler = nullptr;             // the main queue; Scheduler::main() when null
        FileLogger* logger = nullptr;                         // FileLogger::shared() when null
        platform::UserDefaults* defaults = nullptr;           // UserDefaults::standard() when null
    };

    // Stored under this key; "auto" leaves the pixel format to the device.
    static inline const QString pixelFormatPreferenceKey = QStringLiteral("macOSCapturePixelFormatPreference");

    explicit CaptureDeviceController(Services services, QObject* parent = nullptr);
    ~CaptureDeviceController() override;

    // ---- Published state ----
    // The window's log list, oldest first.
    const QStringList& logEntries() const { return logEntries_; }
    QString macOSCapturePixelFormatPreference() const;
    void setMacOSCapturePixelFormatPreference(const QString& preference);

    // ---- Capture-UI lease ----
    // The window's lease on the capture session; absent before the window
    // is shown and after it closed.
    const std::optional<QUuid>& captureUILease() const { return captureUILease_; }
    // The window is shown: takes a lease from the engine unless it holds one.
    void acquireCaptureUILease();
    // The window closes: gives back this window's lease only; other windows'
    // leases stay. Also done on destruction.
    void releaseCaptureUILease();
    // The guard of every deferred step that touches the capture session: the
    // lease is set and the engine still counts it as live. A step that fails
    // it ends silently.
    bool hasActiveCaptureLease() const;

    // ---- Window helpers ----
    // Adds `message` to the window's log list and writes it to the file log.
    void appendLog(const QString& message);

    // ---- Start-up resolution and format ----
    // The resolution a connect starts at. `options` come sorted by width,
    // then height, descending. Capture cards start on the 1920x1080 baseline
    // when they offer it; cameras start at their best option.
    std::optional<ResolutionOption> chooseStartupResolution(const std::vector<ResolutionOption>& options,
                                                            const CaptureDeviceInfo& device);
    // The format variant within the chosen resolution: frame rate first, the
    // pixel-format preference second. `reason` is "connect" or "resolution".
    std::optional<FormatVariant> chooseStartupFormat(const std::vector<FormatVariant>& variants,
                                                     const CaptureDeviceInfo& device, const QString& reason);
    // The best frame rate, truncated, over every format of exactly W x H; 0
    // when the device has none of that size.
    static int highestFrameRateForSize(int width, int height, const CaptureDeviceInfo& device);
    // "420v@60,yuvs@60" for the log.
    static QString formatCandidateList(const std::vector<FormatVariant>& variants);
    // The exact MS2130 card (USB 345F:2130), from the record's USB identity or,
    // when the record carries none, from the device's own ids.
    static bool isExactMS2130(const CaptureDeviceInfo& device);

signals:
    void changed();

private:
    PreviewSessionStore& store_;
    const CaptureDeviceManager& deviceManager_;
    platform::Scheduler& scheduler_;
    FileLogger& logger_;
    platform::UserDefaults& defaults_;

    QStringList logEntries_;
    std::optional<QUuid> captureUILease_;
};

}  // namespace framewell
