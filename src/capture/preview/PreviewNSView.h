#pragma once

#include "capture/preview/AppleEffectPreviewRenderer.h"
#include "imaging/looks/LUTPreviewConfiguration.h"
#include "platform/display/SampleBufferDisplayLayer.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace framewell {

namespace platform {
class CaptureSession;
class CaptureVideoPreviewLayer;
}  // namespace platform
class ExternalVideoRenderer;

// Which route pointer input on phone video takes.
enum class ExternalPreviewControlRoute { phoneSource, iosRemoteControl };

// The view that shows the single-source picture. It stacks four layers and
// shows one picture: phone video while it is shown; otherwise the processed
// frames another view's enhancement renderer publishes (the clean bus) once
// they flow; otherwise its own look or enhancement renderer once that has
// drawn; otherwise the capture session's plain preview. While phone video is
// shown, presses, drags and releases go to the phone-control route.
//
// The view follows the live preview hub: it registers with the installed hub
// when made, and unregisters when destroyed.
//
// Main thread, except refreshLayerRouting (any thread).
class PreviewNSView : public QWidget {
public:
    // Action bytes of the touch handler: 0 press, 2 drag, 1 release. Points
    // are in the view's coordinates with the origin at the bottom left and y
    // growing upwards (what videoPixelPoint takes).
    using TouchHandler = std::function<void(std::uint8_t action, QPointF point)>;
    // Receives each capture preview layer the view retires on a session
    // change; the receiver detaches it from its session.
    using LayerRetirementHandler = std::function<void(std::shared_ptr<platform::CaptureVideoPreviewLayer> layer)>;
    // Builds the renderer a configuration needs (none when it cannot).
    using RendererFactory = std::function<std::shared_ptr<AppleEffectPreviewRenderer>(
        const LUTPreviewConfiguration& configuration, bool primaryProducer)>;

    explicit PreviewNSView(QWidget* parent = nullptr);
    ~PreviewNSView() override;

    void setSession(std::shared_ptr<platform::CaptureSession> session);
    std::shared_ptr<platform::CaptureSession> session() const;
    void setUsesExternalVideo(bool uses);
    bool isExternalVideoShown() const;
    void setPresentationActive(bool active);
    bool isPresentationActive() const;
    void setUsesProcessedBusOutput(bool uses);
    void setVideoGravity(platform::VideoGravity gravity);
    // The gravity of the external renderer's layer.
    platform::VideoGravity videoGravity() const;
    void setMirrored(bool mirrored);
    void refreshLayerRouting(const std::optional<LUTPreviewConfiguration>& configuration);
    void clearForDeviceLoss();

    // Created with the view, never replaced.
    const std::shared_ptr<ExternalVideoRenderer>& externalRenderer() const;

    void setExternalTouchHandler(TouchHandler handler);
    void setExternalControlBlockedHandler(std::function<void()> handler);
    void setExternalControlEnabled(bool enabled);
    bool isExternalControlEnabled() const;
    void setExternalControlRoute(ExternalPreviewControlRoute route);
    ExternalPreviewControlRoute externalControlRoute() const;
    // The view's rectangle in its own coordinates.
    QRectF bounds() const { return QRectF(rect()); }

    // Without a handler, retired layers are detached on a process-wide
    // background queue.
    void setSessionLayerRetirementHandler(LayerRetirementHandler handler);
    // SpatialPreviewLayerRenderer::makeRenderer unless replaced; applies to
    // renderers built from then on.
    void setRendererFactory(RendererFactory factory);

    // What the view shows; for the engine's diagnostics and for tests.
    bool isCapturePreviewVisible() const;
    bool isRendererLayerVisible() const;
    bool isCleanBusLayerVisible() const;
    bool isMirrored() const;
    bool isPrimaryProducer() const;
    bool usesProcessedBusOutput() const;
    std::shared_ptr<AppleEffectPreviewRenderer> currentPreviewRenderer() const;
    const std::shared_ptr<platform::CaptureVideoPreviewLayer>& capturePreviewLayer() const;
    const std::shared_ptr<platform::SampleBufferDisplayLayer>& cleanBusDisplayLayer() const;
    // Waits until the clean-bus queue has run the work given to it so far.
    void waitForCleanBusQueue() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Size of the compact pinned preview window for a video of `videoWidth` x
// `videoHeight` (0 when unknown) on a visible screen area of that size.
QSizeF compactPreviewSize(double videoWidth, double videoHeight, double screenWidth, double screenHeight);

// The video pixel under the point (`x`, `y`) of a view rectangle `rect`
// (origin bottom left, y upwards) showing a `videoWidth` x `videoHeight`
// picture with `gravity`; none outside the picture.
std::optional<std::pair<std::uint32_t, std::uint32_t>> videoPixelPoint(platform::VideoGravity gravity, double x,
                                                                        double y, const QRectF& rect,
                                                                        double videoWidth, double videoHeight);

}  // namespace framewell
