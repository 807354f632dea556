#include "platform/capture/CaptureSession.h"

#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureSessionPreset.h"
#include "platform/display/SampleBufferDisplayLayer.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace framewell::platform {
namespace {

[[noreturn]] void raise(const char* name, const QString& reason) {
    throw FrameworkException(QString::fromLatin1(name), reason);
}

// The least size a sized preset asks for ("AVCaptureSessionPreset1920x1080"
// → 1920x1080); nullopt for names that carry no size.
std::optional<std::pair<int, int>> presetSize(const QString& preset) {
    static const QString prefix = QStringLiteral("AVCaptureSessionPreset");
    if (!preset.startsWith(prefix)) return std::nullopt;
    const auto parts = QStringView(preset).mid(prefix.size()).split(QLatin1Char('x'));
    if (parts.size() != 2) return std::nullopt;
    bool widthOK = false;
    bool heightOK = false;
    const int width = parts[0].toInt(&widthOK);
    const int height = parts[1].toInt(&heightOK);
    if (!widthOK || !heightOK || width <= 0 || height <= 0) return std::nullopt;
    return std::pair{width, height};
}

// What the stream threads read per sample: the outputs by media, and the
// runtime error handler. Swapped whole under a lock held only for the copy.
struct Routes {
    std::vector<std::shared_ptr<CaptureOutput>> video;  // video data and movie file outputs
    std::vector<std::shared_ptr<CaptureOutput>> audio;
    std::vector<std::weak_ptr<SampleBufferDisplayLayer>> previewLayers;
};

class Router {
public:
    std::shared_ptr<const Routes> routes() const {
        std::lock_guard lock(lock_);
        return routes_;
    }
    void setOutputs(const std::vector<std::shared_ptr<CaptureOutput>>& outputs) {
        auto routes = std::make_shared<Routes>();
        for (const auto& output : outputs) {
            if (output->kind() == CaptureOutputKind::audioData) {
                routes->audio.push_back(output);
            } else {
                routes->video.push_back(output);
            }
        }
        std::lock_guard lock(lock_);
        routes->previewLayers = routes_->previewLayers;
        routes_ = std::move(routes);
    }
    // Swaps in a copy of the routes with the preview layers `change` made;
    // the stream threads keep reading the routes they already hold.
    void changePreviewLayers(const std::function<void(std::vector<std::weak_ptr<SampleBufferDisplayLayer>>&)>& change) {
        std::lock_guard lock(lock_);
        auto routes = std::make_shared<Routes>(*routes_);
        std::erase_if(routes->previewLayers, [](const auto& layer) { return layer.expired(); });
        change(routes->previewLayers);
        routes_ = std::move(routes);
    }
    CaptureSession::RuntimeErrorHandler handler() const {
        std::lock_guard lock(lock_);
        return handler_;
    }
    void setHandler(CaptureSession::RuntimeErrorHandler handler) {
        std::lock_guard lock(lock_);
        handler_ = std::move(handler);
    }
    void reportFailure(const CaptureError& error, const std::shared_ptr<CaptureDevice>& device) const {
        if (const auto handler = this->handler()) handler(error, device);
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<const Routes> routes_ = std::make_shared<Routes>();
    CaptureSession::RuntimeErrorHandler handler_;
};

struct OpenStream {
    std::shared_ptr<CaptureDeviceInput> input;
    // What the device ran when opened: a change re-opens the stream.
    std::optional<CaptureFormatDescription> format;
    CaptureFrameDuration minFrameDuration;
    std::unique_ptr<CaptureDeviceStream> stream;
};

struct OpenResult {
    std::vector<OpenStream> opened;
    std::vector<std::pair<CaptureError, std::shared_ptr<CaptureDevice>>> failures;
};

void stopAll(std::vector<OpenStream>& streams) {
    for (auto& entry : streams)
        if (entry.stream) entry.stream->stop();
    streams.clear();
}

CaptureStreamSink sinkFor(const std::shared_ptr<Router>& router, const std::shared_ptr<CaptureDeviceInput>& input) {
    CaptureStreamSink sink;
    sink.onSample = [router, input](const SampleBuffer& sample) {
        const bool isVideo = sample.isVideo();
        if (!input->isPortEnabled(isVideo ? CaptureMediaType::video : CaptureMediaType::audio)) return;
        const auto routes = router->routes();
        if (isVideo && !routes->previewLayers.empty()) {
            // The preview shows the newest frame at once; the payload is shared, not copied.
            SampleBuffer immediate = sample;
            immediate.displayImmediately = true;
            for (const auto& weakLayer : routes->previewLayers)
                if (const auto layer = weakLayer.lock()) layer->enqueue(immediate);
        }
        for (const auto& output : isVideo ? routes->video : routes->audio) output->deliver(sample);
    };
    sink.onFailure = [router, device = input->device()](const CaptureError& error) {
        router->reportFailure(error, device);
    };
    return sink;
}

// Opens one stream per input, blocking while each driver opens. A device
// that throws aborts the batch: the streams opened so far are stopped and
// the exception goes on to the caller.
OpenResult openStreams(const std::shared_ptr<Router>& router,
                       const std::vector<std::shared_ptr<CaptureDeviceInput>>& inputs) {
    OpenResult result;
    try {
        for (const auto& input : inputs) {
            const auto& device = input->device();
            OpenStream entry{input, device->activeFormat(), device->activeVideoMinFrameDuration(), nullptr};
            auto stream = device->openStream(sinkFor(router, input));
            // A failed open is kept as an entry without a stream, so that it
            // is retried only when the input or its format changes.
            if (stream) entry.stream = std::move(*stream);
            else result.failures.emplace_back(stream.error(), device);
            result.opened.push_back(std::move(entry));
        }
    } catch (...) {
        stopAll(result.opened);
        throw;
    }
    return result;
}

}  // namespace

struct CaptureSession::Impl {
    // Serialises starting, stopping and applying configuration, which open
    // and close device streams and may block for seconds. Readers and stream
    // threads never take it.
    std::mutex control;
    // Guards the configured and applied state below; held only briefly.
    mutable std::mutex state;

    QString preset = QString::fromLatin1(captureSessionPresetHigh);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs;
    std::vector<std::shared_ptr<CaptureOutput>> outputs;
    int configurationDepth = 0;

    std::vector<std::shared_ptr<CaptureDeviceInput>> appliedInputs;
    bool running = false;
    bool starting = false;
    std::optional<StartFailure> startFailure;

    // Touched only with `control` held.
    std::vector<OpenStream> streams;

    std::shared_ptr<Router> router = std::make_shared<Router>();

    void reportFailures(const OpenResult& result) const {
        for (const auto& [error, device] : result.failures) router->reportFailure(error, device);
    }

    // Makes the configured graph the applied one: outputs take effect at
    // once; true when a running session must then re-open streams.
    bool applyState() {
        std::lock_guard lock(state);
        appliedInputs = inputs;
        router->setOutputs(outputs);
        // A start in progress reconciles by itself once its opens are done.
        return running && !starting;
    }

    // Brings the open streams in line with the applied inputs and the
    // devices' formats. With `control` held; the caller reports the
    // returned open failures once it has let go of it.
    OpenResult reconcile() {
        std::vector<std::shared_ptr<CaptureDeviceInput>> applied;
        {
            std::lock_guard lock(state);
            if (!running) return {};
            applied = appliedInputs;
        }
        std::vector<OpenStream> kept;
        std::vector<OpenStream> stale;
        for (auto& entry : streams) {
            const auto& device = entry.input->device();
            const bool stillAnInput = std::find(applied.begin(), applied.end(), entry.input) != applied.end();
            // A device that restarts its own running stream on a commit keeps
            // it: re-opening would redo on this thread what the stream's
            // thread does, and drop the driver's answer it adopted.
            const bool sameFormat = (entry.stream && device->restartsStreamOnCommit()) ||
                                    (device->activeFormat() == entry.format &&
                                     device->activeVideoMinFrameDuration() == entry.minFrameDuration);
            (stillAnInput && sameFormat ? kept : stale).push_back(std::move(entry));
        }
        streams = std::move(kept);
        stopAll(stale);

        std::vector<std::shared_ptr<CaptureDeviceInput>> toOpen;
        for (const auto& input : applied) {
            const bool open = std::any_of(streams.begin(), streams.end(),
                                          [&](const OpenStream& entry) { return entry.input == input; });
            if (!open) toOpen.push_back(input);
        }
        auto result = openStreams(router, toOpen);
        for (auto& entry : result.opened) streams.push_back(std::move(entry));
        result.opened.clear();
        return result;
    }

    // The handler may call back into the session, so it runs with no lock held.
    void applyAndReport() {
        if (!applyState()) return;
        OpenResult result;
        {
            std::lock_guard lock(control);
            result = reconcile();
        }
        reportFailures(result);
    }

    void applyUnlessConfiguring() {
        {
            std::lock_guard lock(state);
            if (configurationDepth > 0) return;
        }
        applyAndReport();
    }
};

CaptureSession::CaptureSession() : impl_(std::make_unique<Impl>()) {}

CaptureSession::~CaptureSession() {
    std::lock_guard lock(impl_->control);
    stopAll(impl_->streams);
}

std::shared_ptr<CaptureSession> CaptureSession::make() { return std::shared_ptr<CaptureSession>(new CaptureSession()); }

QString CaptureSession::sessionPreset() const {
    std::lock_guard lock(impl_->state);
    return impl_->preset;
}

bool CaptureSession::canSetSessionPreset(const QString& preset) const {
    if (preset == QLatin1String(captureSessionPresetHigh)) return true;
    const auto size = presetSize(preset);
    if (!size) return false;
    const auto videoInputs = [&] {
        std::lock_guard lock(impl_->state);
        auto inputs = impl_->inputs;
        std::erase_if(inputs, [](const auto& input) { return !input->hasPort(CaptureMediaType::video); });
        return inputs;
    }();
    return std::all_of(videoInputs.begin(), videoInputs.end(), [&](const auto& input) {
        const auto formats = input->device()->formats();
        return std::any_of(formats.begin(), formats.end(), [&](const CaptureFormatDescription& format) {
            return format.width >= size->first && format.height >= size->second;
        });
    });
}

void CaptureSession::setSessionPreset(const QString& preset) {
    if (!canSetSessionPreset(preset))
        raise("NSInvalidArgumentException", QStringLiteral("Cannot set session preset %1").arg(preset));
    {
        std::lock_guard lock(impl_->state);
        impl_->preset = preset;
    }
    impl_->applyUnlessConfiguring();
}

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(impl_->state);
    ++impl_->configurationDepth;
}

void CaptureSession::commitConfiguration() {
    {
        std::lock_guard lock(impl_->state);
        if (impl_->configurationDepth == 0) return;  // unbalanced: nothing to commit
        if (--impl_->configurationDepth > 0) return;
    }
    impl_->applyAndReport();
}

bool CaptureSession::canAddInput(const std::shared_ptr<CaptureDeviceInput>& input) const {
    if (!input || !input->device()) return false;
    const QString uniqueID = input->device()->uniqueID();
    std::lock_guard lock(impl_->state);
    // One input per device: a device opens once.
    return std::none_of(impl_->inputs.begin(), impl_->inputs.end(), [&](const auto& existing) {
        return existing == input || existing->device()->uniqueID() == uniqueID;
    });
}

void CaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input) {
    if (!canAddInput(input)) raise("NSInvalidArgumentException", QStringLiteral("Cannot add the input to the session"));
    {
        std::lock_guard lock(impl_->state);
        if (std::find(impl_->inputs.begin(), impl_->inputs.end(), input) != impl_->inputs.end()) return;
        impl_->inputs.push_back(std::move(input));
    }
    impl_->applyUnlessConfiguring();
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
    {
        std::lock_guard lock(impl_->state);
        if (std::erase(impl_->inputs, input) == 0) return;
    }
    impl_->applyUnlessConfiguring();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
    std::lock_guard lock(impl_->state);
    return impl_->inputs;
}

bool CaptureSession::canAddOutput(const std::shared_ptr<CaptureOutput>& output) const {
    return output && !containsOutput(output);
}

void CaptureSession::addOutput(std::shared_ptr<CaptureOutput> output) {
    if (!canAddOutput(output))
        raise("NSInvalidArgumentException", QStringLiteral("Cannot add the output to the session"));
    {
        std::lock_guard lock(impl_->state);
        if (std::find(impl_->outputs.begin(), impl_->outputs.end(), output) != impl_->outputs.end()) return;
        impl_->outputs.push_back(std::move(output));
    }
    impl_->applyUnlessConfiguring();
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
    {
        std::lock_guard lock(impl_->state);
        if (std::erase(impl_->outputs, output) == 0) return;
    }
    impl_->applyUnlessConfiguring();
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
    std::lock_guard lock(impl_->state);
    return impl_->outputs;
}

bool CaptureSession::containsOutput(const std::shared_ptr<CaptureOutput>& output) const {
    std::lock_guard lock(impl_->state);
    return std::find(impl_->outputs.begin(), impl_->outputs.end(), output) != impl_->outputs.end();
}

void CaptureSession::startRunning() {
    std::unique_lock control(impl_->control);
    std::vector<std::shared_ptr<CaptureDeviceInput>> inputs;
    {
        std::lock_guard lock(impl_->state);
        if (impl_->running) return;
        if (impl_->appliedInputs.empty())
            raise("NSGenericException", QStringLiteral("Cannot start a capture session that has no input"));
        inputs = impl_->appliedInputs;
        impl_->starting = true;
        impl_->startFailure.reset();
    }
    // Blocks while the drivers open. Only `control` is held: readers and
    // configuration changes go on meanwhile, and are caught up with below.
    OpenResult result;
    try {
        result = openStreams(impl_->router, inputs);
    } catch (...) {
        std::lock_guard lock(impl_->state);
        impl_->starting = false;
        throw;
    }
    // Without its picture the session has nothing to run for: a video input
    // that failed to open fails the start.
    const auto videoFailure = std::find_if(result.failures.begin(), result.failures.end(), [](const auto& failure) {
        const auto& device = failure.second;
        return device->hasMediaType(CaptureMediaType::video) || device->hasMediaType(CaptureMediaType::muxed);
    });
    if (videoFailure != result.failures.end()) {
        stopAll(result.opened);
        std::lock_guard lock(impl_->state);
        impl_->starting = false;
        impl_->startFailure = StartFailure{videoFailure->first, videoFailure->second};
        return;
    }
    impl_->streams = std::move(result.opened);
    result.opened.clear();
    {
        std::lock_guard lock(impl_->state);
        impl_->running = true;
        impl_->starting = false;
    }
    auto caughtUp = impl_->reconcile();
    control.unlock();
    impl_->reportFailures(result);
    impl_->reportFailures(caughtUp);
}

void CaptureSession::stopRunning() {
    std::lock_guard control(impl_->control);
    {
        std::lock_guard lock(impl_->state);
        if (!impl_->running) return;
        impl_->running = false;
    }
    stopAll(impl_->streams);
}

bool CaptureSession::isRunning() const {
    std::lock_guard lock(impl_->state);
    return impl_->running;
}

std::optional<CaptureSession::StartFailure> CaptureSession::lastStartFailure() const {
    std::lock_guard lock(impl_->state);
    return impl_->startFailure;
}

void CaptureSession::addPreviewLayer(const std::weak_ptr<SampleBufferDisplayLayer>& layer) {
    const auto added = layer.lock();
    if (!added) return;
    impl_->router->changePreviewLayers([&added](auto& layers) {
        const bool present = std::any_of(layers.begin(), layers.end(),
                                         [&added](const auto& entry) { return entry.lock() == added; });
        if (!present) layers.push_back(added);
    });
}

void CaptureSession::removePreviewLayer(const std::shared_ptr<SampleBufferDisplayLayer>& layer) {
    impl_->router->changePreviewLayers([&layer](auto& layers) {
        std::erase_if(layers, [&layer](const auto& entry) { return entry.lock() == layer; });
    });
}

std::size_t CaptureSession::previewLayerCount() const {
    const auto routes = impl_->router->routes();
    return static_cast<std::size_t>(std::count_if(routes->previewLayers.begin(), routes->previewLayers.end(),
                                                  [](const auto& layer) { return !layer.expired(); }));
}

void CaptureSession::setRuntimeErrorHandler(RuntimeErrorHandler handler) { impl_->router->setHandler(std::move(handler)); }

}  // namespace framewell::platform
