#pragma once

#include "platform/capture/CaptureDeviceInput.h"
#include "platform/capture/CaptureError.h"
#include "platform/capture/CaptureOutput.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace framewell::platform {

class SampleBufferDisplayLayer;

// A capture graph: device inputs feeding outputs. Starting opens a stream on
// every input's device (blocking while drivers open them) and routes video
// samples to the video outputs and audio samples (from audio devices or the
// audio port of a muxed device) to the audio outputs. Changes made between
// beginConfiguration() and commitConfiguration() take effect at the commit;
// a running session re-opens the streams whose input or format changed.
// startRunning/stopRunning and configuration may throw FrameworkException
// (a start with no input, a preset the inputs cannot meet), as the capture
// framework does. All methods are thread-safe.
class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
public:
    static std::shared_ptr<CaptureSession> make();
    virtual ~CaptureSession();

    QString sessionPreset() const;
    // "High" always; a sized preset when the video input's device offers a
    // format at least that large (or there is no video input yet).
    virtual bool canSetSessionPreset(const QString& preset) const;
    void setSessionPreset(const QString& preset);

    void beginConfiguration();
    void commitConfiguration();

    virtual bool canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const;
    void addInput(std::shared_ptr<CaptureDeviceInput> input);
    void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;

    virtual bool canAddOutput(const std::shared_ptr<CaptureOutput>& output) const;
    void addOutput(std::shared_ptr<CaptureOutput> output);
    void removeOutput(const std::shared_ptr<CaptureOutput>& output);
    std::vector<std::shared_ptr<CaptureOutput>> outputs() const;
    bool containsOutput(const std::shared_ptr<CaptureOutput>& output) const;

    // Preview layers shown every routed video sample (marked to display
    // immediately) before the outputs get it. Held weakly: a layer that is
    // gone is skipped and dropped at the next change. Adding a layer twice
    // keeps one entry.
    void addPreviewLayer(const std::weak_ptr<SampleBufferDisplayLayer>& layer);
    void removePreviewLayer(const std::shared_ptr<SampleBufferDisplayLayer>& layer);
    std::size_t previewLayerCount() const;

    // A start whose video input cannot be opened (the device is busy, gone,
    // refuses the format or has no bandwidth for it) leaves the session
    // stopped, closes whatever it opened and keeps that failure for
    // lastStartFailure(). Audio inputs that fail to open while the picture
    // runs are reported as runtime errors instead.
    virtual void startRunning();
    virtual void stopRunning();
    bool isRunning() const;

    // Why the last start left the session stopped: the error and the device
    // that failed; none after a start that ran (or threw).
    struct StartFailure {
        CaptureError error;
        std::shared_ptr<CaptureDevice> device;
    };
    std::optional<StartFailure> lastStartFailure() const;

    // Called (on the stream thread) when a running input's device fails, or
    // (on the starting thread) when an audio input cannot be opened while
    // the picture starts, with the error and the failed device. The engine
    // re-posts it to the main thread as the session's runtime-error
    // notification.
    using RuntimeErrorHandler = std::function<void(const CaptureError& error, const std::shared_ptr<CaptureDevice>& device)>;
    void setRuntimeErrorHandler(RuntimeErrorHandler handler);

protected:
    CaptureSession();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The name of the notification a session's runtime error is posted under
// (NotificationCenter), with the session as its object and the userInfo
// keys below.
inline constexpr const char* captureSessionRuntimeErrorNotification = "AVCaptureSessionRuntimeErrorNotification";
inline constexpr const char* captureSessionErrorDomainKey = "domain";
inline constexpr const char* captureSessionErrorCodeKey = "code";
inline constexpr const char* captureSessionErrorDescriptionKey = "localizedDescription";
inline constexpr const char* captureSessionErrorDeviceUniqueIDKey = "AVErrorDeviceKey";

}  // namespace framewell::platform
