#pragma once

#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <cstdint>
#include <optional>

namespace framewell {

// What the capture engine reports to the account's telemetry. The account
// area registers the real reporter at start; until then (and in tests) the
// engine talks to the stand-in below, which is switched off and sends nothing.
class CaptureTelemetry {
public:
    virtual ~CaptureTelemetry() = default;

    // The user opted in to telemetry.
    virtual bool isEnabled() const = 0;
    virtual void reportConnectAttempted(const QUuid& attemptID, const QString& deviceClass) = 0;
    virtual void reportConnectFinished(const QUuid& attemptID, std::int64_t durationMs, bool success,
                                       const std::optional<QString>& errorCode, const std::optional<QString>& resolution,
                                       const QString& deviceClass) = 0;
    virtual void reportSessionEnded(std::int64_t durationMs) = 0;
    // "capture_audio_ready": the first audio arrived `delayMs` after the
    // capture session started. Reporters that do not send it ignore it.
    virtual void reportCaptureAudioReady(std::int64_t /*delayMs*/, const QString& /*deviceClass*/) {}
    // "capture_first_frame": the first video frame arrived `durationMs`
    // after the capture session started, with the picture size ("1920x1080")
    // and frame rate known by then. Reporters that do not send it ignore it.
    virtual void sendCaptureFirstFrame(std::int64_t /*durationMs*/, const std::optional<QString>& /*resolution*/,
                                       std::optional<int> /*frameRate*/, const QString& /*deviceClass*/) {}
    // At most one "device_connected" report per device model and calendar
    // day; false means a report was already sent today (the reporter logs the
    // dedup line itself).
    virtual bool shouldReportDevice(const QString& vendorID, const QString& productID) = 0;
    struct DeviceConnected {
        QVariantMap openState;  // "state", "signalStatus", "captureOpen", "frameFresh"
        QString vendorID;
        QString productID;
        QString chipLabel;
        QString vendorName;
        QString deviceName;
        QString resolution;
        int frameRate = 0;
        QString usbSpeed;
    };
    virtual void reportDeviceConnected(const DeviceConnected& report) = 0;

    // The reporter the engine uses unless it is given another one.
    static CaptureTelemetry& shared();
    static void setShared(CaptureTelemetry* telemetry);
};

// Telemetry switched off: nothing is reported. Counts calls so tests can see
// that nothing was asked of it when it is off.
class DisabledCaptureTelemetry : public CaptureTelemetry {
public:
    bool isEnabled() const override { return false; }
    void reportConnectAttempted(const QUuid&, const QString&) override {}
    void reportConnectFinished(const QUuid&, std::int64_t, bool, const std::optional<QString>&,
                               const std::optional<QString>&, const QString&) override {}
    void reportSessionEnded(std::int64_t) override {}
    bool shouldReportDevice(const QString&, const QString&) override { return false; }
    void reportDeviceConnected(const DeviceConnected&) override {}
};

}  // namespace framewell
