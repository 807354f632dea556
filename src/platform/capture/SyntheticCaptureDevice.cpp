#include "platform/capture/SyntheticCaptureDevice.h"

#include "platform/ObjCExceptionCatcher.h"
#include "platform/capture/CaptureFormatColorimetry.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>
#include <thread>

namespace framewell::platform {
namespace {

constexpr int poolSize = 6;
constexpr double toneFrequency = 1000.0;
const double toneAmplitude = std::pow(10.0, -12.0 / 20.0);  // -12 dBFS

// 75% colour bars (white, yellow, cyan, green, magenta, red, blue, black) in
// limited-range BT.709 YCbCr and in BGR.
struct Bar {
    std::uint8_t y, cb, cr;
    std::uint8_t b, g, r;
};
constexpr Bar bars[8] = {
    {180, 128, 128, 191, 191, 191}, {168, 44, 136, 0, 191, 191}, {145, 147, 44, 191, 191, 0},
    {133, 63, 52, 0, 191, 0},       {63, 193, 204, 191, 0, 191}, {51, 109, 212, 0, 0, 191},
    {28, 212, 120, 191, 0, 0},      {16, 128, 128, 0, 0, 0},
};

[[noreturn]] void raiseInvalid(const QString& reason) {
    throw FrameworkException(QStringLiteral("NSInvalidArgumentException"), reason);
}

CaptureError captureError(int code, const QString& description) {
    return {QString::fromLatin1(captureFrameworkErrorDomain), code, description};
}

MediaTime hostTime(const Clock& clock) {
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(clock.monotonicNow().time_since_epoch());
    return {std::int64_t(nanos.count()), 1'000'000'000};
}

// a/b <=> c/d for valid durations.
std::strong_ordering compare(CaptureFrameDuration a, CaptureFrameDuration b) {
    return __int128(a.numerator) * b.denominator <=> __int128(b.numerator) * a.denominator;
}

bool offersDuration(const CaptureFormatDescription& format, CaptureFrameDuration duration) {
    return std::any_of(format.frameRateRanges.begin(), format.frameRateRanges.end(), [&](const auto& range) {
        return range.minFrameDuration.isValid() && range.maxFrameDuration.isValid() &&
               compare(range.minFrameDuration, duration) <= 0 && compare(duration, range.maxFrameDuration) <= 0;
    });
}

CaptureFrameDuration defaultMinDuration(const CaptureFormatDescription& format) {
    return format.frameRateRanges.empty() ? CaptureFrameDuration{} : format.frameRateRanges.front().minFrameDuration;
}

CaptureFrameDuration defaultMaxDuration(const CaptureFormatDescription& format) {
    return format.frameRateRanges.empty() ? CaptureFrameDuration{} : format.frameRateRanges.front().maxFrameDuration;
}

int barAt(std::int64_t x, std::int64_t shift, int width) { return int(((x + shift) % width) * 8 / width); }

void putLE16(std::byte* at, std::uint16_t value) { std::memcpy(at, &value, sizeof value); }

// Fills the first row of each plane and copies it down: the pattern only
// moves sideways, frame by frame.
void drawBars(PixelBuffer& buffer, std::int64_t frameIndex) {
    const int width = buffer.width();
    if (width <= 0 || buffer.height() <= 0) return;
    const std::int64_t shift = (frameIndex * 4) % width;
    auto& luma = buffer.plane(0);
    std::byte* row = luma.data;
    switch (buffer.format()) {
    case PixelFormat::nv12:
    case PixelFormat::p010: {
        const bool wide = buffer.format() == PixelFormat::p010;
        auto& chroma = buffer.plane(1);
        for (int x = 0; x < width; ++x) {
            const auto& bar = bars[barAt(x, shift, width)];
            if (wide) putLE16(row + 2 * x, std::uint16_t(bar.y << 8));
            else row[x] = std::byte(bar.y);
        }
        for (int i = 0; i < chroma.width; ++i) {
            const auto& bar = bars[barAt(2 * i, shift, width)];
            if (wide) {
                putLE16(chroma.data + 4 * i, std::uint16_t(bar.cb << 8));
                putLE16(chroma.data + 4 * i + 2, std::uint16_t(bar.cr << 8));
            } else {
                chroma.data[2 * i] = std::byte(bar.cb);
                chroma.data[2 * i + 1] = std::byte(bar.cr);
            }
        }
        for (int y = 1; y < chroma.height; ++y)
            std::memcpy(chroma.data + std::size_t(y) * chroma.bytesPerRow, chroma.data, chroma.bytesPerRow);
        break;
    }
    case PixelFormat::yuy2:
    case PixelFormat::uyvy: {
        const bool yFirst = buffer.format() == PixelFormat::yuy2;
        for (int i = 0; 2 * i < width; ++i) {
            const auto& left = bars[barAt(2 * i, shift, width)];
            const auto& right = bars[barAt(std::min(2 * i + 1, width - 1), shift, width)];
            const std::uint8_t pair[4] = {yFirst ? left.y : left.cb, yFirst ? left.cb : left.y,
                                          yFirst ? right.y : left.cr, yFirst ? left.cr : right.y};
            std::memcpy(row + 4 * i, pair, 4);
        }
        break;
    }
    case PixelFormat::bgra:
        for (int x = 0; x < width; ++x) {
            const auto& bar = bars[barAt(x, shift, width)];
            const std::uint8_t pixel[4] = {bar.b, bar.g, bar.r, 255};
            std::memcpy(row + 4 * x, pixel, 4);
        }
        break;
    }
    for (int y = 1; y < luma.height; ++y)
        std::memcpy(luma.data + std::size_t(y) * luma.bytesPerRow, luma.data, luma.bytesPerRow);
}

QByteArray toneBuffer(const AudioStreamDescription& layout, std::int64_t firstFrame, int frames) {
    const int channels = std::max(layout.channels, 1);
    QByteArray data(qsizetype(frames) * layout.bytesPerFrame(), Qt::Uninitialized);
    std::byte* out = reinterpret_cast<std::byte*>(data.data());
    const int bytesPerSample = layout.bytesPerSample();
    for (int i = 0; i < frames; ++i) {
        const double phase = 2.0 * std::numbers::pi * toneFrequency * double(firstFrame + i) / layout.sampleRate;
        const double value = toneAmplitude * std::sin(phase);
        for (int c = 0; c < channels; ++c) {
            const std::size_t index = layout.interleaved ? std::size_t(i) * channels + c : std::size_t(c) * frames + i;
            std::byte* at = out + index * std::size_t(bytesPerSample);
            switch (layout.sampleFormat) {
            case AudioSampleFormat::float32: {
                const float sample = float(value);
                std::memcpy(at, &sample, sizeof sample);
                break;
            }
            case AudioSampleFormat::int16: {
                const auto sample = std::int16_t(std::lround(value * 32767.0));
                std::memcpy(at, &sample, sizeof sample);
                break;
            }
            case AudioSampleFormat::int32: {
                const auto sample = std::int32_t(std::llround(value * 2147483647.0));
                std::memcpy(at, &sample, sizeof sample);
                break;
            }
            }
        }
    }
    return data;
}

}  // namespace

struct SyntheticCaptureDevice::State {
    bool hasVideo = false;
    bool muxed = false;
    Options options;

    mutable std::mutex lock;
    std::condition_variable holdChanged;
    CaptureDeviceDescription description;
    CaptureFrameDuration maxFrameDuration;
    bool connected = true;
    bool lockedForConfiguration = false;
    bool holdNextOpen = false;
    bool openIsHeld = false;
    bool openReleased = false;
    bool holdNextStop = false;
    bool stopIsHeld = false;
    bool stopReleased = false;
    std::optional<CaptureError> openFailure;
    std::optional<CaptureError> lockFailure;
    bool openThrows = false;
    bool settersThrow = false;
    std::optional<CaptureFormatDescription> driverFormat;
    std::vector<std::shared_ptr<Stream>> streams;

    const Clock& clock() const { return options.clock ? *options.clock : Clock::system(); }

    // With `lock` held: throws as the framework does for a change it refuses.
    void checkCanChange(const char* what, bool needsActiveFormat = true) const {
        if (settersThrow) raiseInvalid(QStringLiteral("%1: the device refused the change").arg(QLatin1String(what)));
        if (!lockedForConfiguration)
            raiseInvalid(QStringLiteral("%1: the device is not locked for configuration").arg(QLatin1String(what)));
        if (!hasVideo || (needsActiveFormat && !description.activeFormat()))
            raiseInvalid(QStringLiteral("%1: the device has no video format").arg(QLatin1String(what)));
    }
};

// One open stream. Samples go out with `delivery` held, so stop() returns
// only once no delivery is in progress (a delivery on the stopping thread
// itself re-enters the recursive lock instead of waiting on itself).
struct SyntheticCaptureDevice::Stream {
    CaptureStreamSink sink;
    std::recursive_mutex delivery;
    bool stopped = false;  // under delivery
    bool failed = false;   // under delivery

    bool video = false;
    bool audio = false;
    FormatDescription videoFormat;
    std::shared_ptr<PixelBufferPool> pool;
    Colorimetry colorimetry;  // what the active format declares, fixed at open
    CaptureFrameDuration frameDuration;
    std::int64_t frameIndex = 0;
    AudioStreamDescription audioLayout;
    int framesPerAudioBuffer = 0;
    std::int64_t audioFrames = 0;
    MediaTime start;

    std::mutex wakeLock;
    std::condition_variable wake;
    bool quit = false;
    std::thread thread;

    // Times of the n-th unit (frame duration or PCM frame) after the start,
    // at a timescale near nanoseconds that is a multiple of the unit's
    // denominator: the start is rounded once and the cadence stays exact.
    struct Timeline {
        std::int32_t timescale = 1;
        std::int64_t unitsPerStep = 0;  // timescale units per unit
        std::int64_t startValue = 0;

        Timeline() = default;
        Timeline(MediaTime start, std::int64_t numerator, std::int64_t denominator) {
            const std::int64_t multiple = std::max<std::int64_t>(1, 1'000'000'000 / std::max<std::int64_t>(denominator, 1));
            timescale = std::int32_t(std::max<std::int64_t>(denominator, 1) * multiple);
            unitsPerStep = numerator * multiple;
            startValue = start.convertedTo(timescale).value;
        }
        MediaTime at(std::int64_t n) const { return {startValue + n * unitsPerStep, timescale}; }
        MediaTime step() const { return {unitsPerStep, timescale}; }
    };
    Timeline videoTimeline;
    Timeline audioTimeline;

    bool deliverVideo() {
        std::lock_guard guard(delivery);
        if (!video || stopped || failed) return false;
        const std::int64_t index = frameIndex++;
        auto buffer = pool->acquire();
        if (!buffer) return false;  // the consumers still hold every buffer: drop, as a driver would
        drawBars(*buffer, index);
        buffer->setColorimetry(colorimetry);
        SampleBuffer sample;
        sample.format = videoFormat;
        sample.presentationTime = videoTimeline.at(index);
        sample.duration = videoTimeline.step();
        sample.pixelBuffer = std::move(buffer);
        if (sink.onSample) sink.onSample(sample);
        return true;
    }

    bool deliverAudio() {
        std::lock_guard guard(delivery);
        if (!audio || stopped || failed) return false;
        SampleBuffer sample;
        sample.format = FormatDescription::audioPCM(audioLayout);
        sample.presentationTime = audioTimeline.at(audioFrames);
        sample.duration = MediaTime{framesPerAudioBuffer * audioTimeline.unitsPerStep, audioTimeline.timescale};
        sample.audioData = toneBuffer(audioLayout, audioFrames, framesPerAudioBuffer);
        audioFrames += framesPerAudioBuffer;
        if (sink.onSample) sink.onSample(sample);
        return true;
    }

    void fail(const CaptureError& error) {
        std::lock_guard guard(delivery);
        if (stopped || failed) return;
        failed = true;
        if (sink.onFailure) sink.onFailure(error);
    }

    // Paces samples on the steady clock from the moment the stream opened.
    void run() {
        const auto origin = std::chrono::steady_clock::now();
        const auto at = [&](double seconds) {
            return origin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(seconds));
        };
        std::unique_lock lock(wakeLock);
        for (;;) {
            std::optional<std::chrono::steady_clock::time_point> due;
            {
                std::lock_guard guard(delivery);
                if (!failed && video) due = at(double(frameIndex) * frameDuration.seconds());
                if (!failed && audio) {
                    const auto audioDue = at(double(audioFrames) / audioLayout.sampleRate);
                    due = due ? std::min(*due, audioDue) : audioDue;
                }
            }
            // A failed stream waits for its stop.
            const auto quitting = [&] { return quit; };
            if (due ? wake.wait_until(lock, *due, quitting) : (wake.wait(lock, quitting), true)) return;
            lock.unlock();
            const auto now = std::chrono::steady_clock::now();
            bool videoDue = false;
            bool audioDue = false;
            {
                std::lock_guard guard(delivery);
                videoDue = video && at(double(frameIndex) * frameDuration.seconds()) <= now;
                audioDue = audio && at(double(audioFrames) / audioLayout.sampleRate) <= now;
            }
            if (videoDue) deliverVideo();
            if (audioDue) deliverAudio();
            lock.lock();
        }
    }

    void stop() {
        {
            std::lock_guard lock(wakeLock);
            quit = true;
        }
        wake.notify_all();
        {
            std::lock_guard guard(delivery);
            stopped = true;
        }
        if (thread.joinable()) {
            if (thread.get_id() == std::this_thread::get_id()) thread.detach();  // stopped from its own sink
            else thread.join();
        }
    }
};

class SyntheticCaptureDevice::StreamHandle final : public CaptureDeviceStream {
public:
    StreamHandle(std::shared_ptr<Stream> stream, std::weak_ptr<State> device)
        : stream_(std::move(stream)), device_(std::move(device)) {}
    ~StreamHandle() override { stop(); }

    void stop() override {
        std::call_once(stopped_, [&] {
            if (const auto device = device_.lock()) {
                std::unique_lock lock(device->lock);
                if (device->holdNextStop) {
                    device->holdNextStop = false;
                    device->stopIsHeld = true;
                    device->holdChanged.notify_all();
                    device->holdChanged.wait(lock, [&] { return device->stopReleased; });
                    device->stopIsHeld = false;
                    device->stopReleased = false;
                }
            }
            stream_->stop();
            if (const auto device = device_.lock()) {
                std::lock_guard lock(device->lock);
                std::erase(device->streams, stream_);
            }
        });
    }

private:
    std::shared_ptr<Stream> stream_;
    std::weak_ptr<State> device_;
    std::once_flag stopped_;
};

SyntheticCaptureDevice::SyntheticCaptureDevice(CaptureDeviceDescription description, bool hasVideo, Options options)
    : state_(std::make_shared<State>()) {
    state_->hasVideo = hasVideo;
    state_->muxed = hasVideo && options.muxed;
    state_->options = options;
    if (const auto* active = description.activeFormat()) {
        if (!description.activeMinFrameDuration.isValid()) description.activeMinFrameDuration = defaultMinDuration(*active);
        state_->maxFrameDuration = defaultMaxDuration(*active);
    }
    state_->description = std::move(description);
}

SyntheticCaptureDevice::~SyntheticCaptureDevice() = default;

std::shared_ptr<SyntheticCaptureDevice> SyntheticCaptureDevice::makeVideo(CaptureDeviceDescription description,
                                                                          Options options) {
    return std::make_shared<SyntheticCaptureDevice>(std::move(description), true, options);
}

std::shared_ptr<SyntheticCaptureDevice> SyntheticCaptureDevice::makeAudio(QString uniqueID, QString name,
                                                                          Options options) {
    CaptureDeviceDescription description;
    description.uniqueID = std::move(uniqueID);
    description.modelID = name;
    description.name = std::move(name);
    options.muxed = false;
    return std::make_shared<SyntheticCaptureDevice>(std::move(description), false, options);
}

QString SyntheticCaptureDevice::uniqueID() const { return state_->description.uniqueID; }
QString SyntheticCaptureDevice::modelID() const { return state_->description.modelID; }
QString SyntheticCaptureDevice::localizedName() const { return state_->description.name; }

bool SyntheticCaptureDevice::hasMediaType(CaptureMediaType type) const {
    switch (type) {
    case CaptureMediaType::video: return state_->hasVideo;
    case CaptureMediaType::audio: return !state_->hasVideo || state_->muxed;
    case CaptureMediaType::muxed: return state_->muxed;
    }
    return false;
}

bool SyntheticCaptureDevice::isMuxed() const { return state_->muxed; }
const AudioStreamDescription& SyntheticCaptureDevice::audioLayout() const { return state_->options.audio; }

bool SyntheticCaptureDevice::isConnected() const {
    std::lock_guard lock(state_->lock);
    return state_->connected;
}

std::vector<CaptureFormatDescription> SyntheticCaptureDevice::formats() const {
    std::lock_guard lock(state_->lock);
    return state_->description.formats;
}

std::optional<CaptureFormatDescription> SyntheticCaptureDevice::activeFormat() const {
    std::lock_guard lock(state_->lock);
    if (const auto* active = state_->description.activeFormat()) return *active;
    return std::nullopt;
}

CaptureFrameDuration SyntheticCaptureDevice::activeVideoMinFrameDuration() const {
    std::lock_guard lock(state_->lock);
    return state_->description.activeMinFrameDuration;
}

CaptureFrameDuration SyntheticCaptureDevice::activeVideoMaxFrameDuration() const {
    std::lock_guard lock(state_->lock);
    return state_->maxFrameDuration;
}

CaptureDeviceDescription SyntheticCaptureDevice::description() const {
    std::lock_guard lock(state_->lock);
    return state_->description;
}

std::expected<void, CaptureError> SyntheticCaptureDevice::lockForConfiguration() {
    std::lock_guard lock(state_->lock);
    if (state_->lockFailure) return std::unexpected(*state_->lockFailure);
    state_->lockedForConfiguration = true;
    return {};
}

void SyntheticCaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(state_->lock);
    state_->lockedForConfiguration = false;
}

void SyntheticCaptureDevice::setActiveFormat(const CaptureFormatDescription& format) {
    std::lock_guard lock(state_->lock);
    auto& description = state_->description;
    state_->checkCanChange("activeFormat", false);
    if (std::find(description.formats.begin(), description.formats.end(), format) == description.formats.end())
        raiseInvalid(QStringLiteral("activeFormat: the device does not offer %1 %2x%3")
                         .arg(format.fourCC).arg(format.width).arg(format.height));
    const CaptureFormatDescription& runs = state_->driverFormat ? *state_->driverFormat : format;
    auto it = std::find(description.formats.begin(), description.formats.end(), runs);
    if (it == description.formats.end()) it = description.formats.insert(description.formats.end(), runs);
    description.activeFormatIndex = int(it - description.formats.begin());
    // A new format starts at its default frame rate, as the framework does.
    description.activeMinFrameDuration = defaultMinDuration(*it);
    state_->maxFrameDuration = defaultMaxDuration(*it);
}

void SyntheticCaptureDevice::setActiveVideoMinFrameDuration(CaptureFrameDuration duration) {
    std::lock_guard lock(state_->lock);
    state_->checkCanChange("activeVideoMinFrameDuration");
    const auto& active = *state_->description.activeFormat();
    if (!duration.isValid()) duration = defaultMinDuration(active);  // an invalid duration restores the default
    else if (!offersDuration(active, duration)) raiseInvalid(QStringLiteral("activeVideoMinFrameDuration: not supported"));
    state_->description.activeMinFrameDuration = duration;
}

void SyntheticCaptureDevice::setActiveVideoMaxFrameDuration(CaptureFrameDuration duration) {
    std::lock_guard lock(state_->lock);
    state_->checkCanChange("activeVideoMaxFrameDuration");
    const auto& active = *state_->description.activeFormat();
    if (!duration.isValid()) duration = defaultMaxDuration(active);
    else if (!offersDuration(active, duration)) raiseInvalid(QStringLiteral("activeVideoMaxFrameDuration: not supported"));
    state_->maxFrameDuration = duration;
}

std::expected<std::unique_ptr<CaptureDeviceStream>, CaptureError> SyntheticCaptureDevice::openStream(
    CaptureStreamSink sink) {
    auto stream = std::make_shared<Stream>();
    stream->sink = std::move(sink);
    {
        std::unique_lock lock(state_->lock);
        if (state_->holdNextOpen) {
            state_->holdNextOpen = false;
            state_->openIsHeld = true;
            state_->holdChanged.notify_all();
            state_->holdChanged.wait(lock, [&] { return state_->openReleased; });
            state_->openIsHeld = false;
            state_->openReleased = false;
        }
        if (state_->openThrows)
            throw FrameworkException(QStringLiteral("NSGenericException"),
                                     QStringLiteral("The capture device could not start"));
        if (!state_->connected) return std::unexpected(captureError(captureErrorDeviceNotConnected,
                                                                    QStringLiteral("The capture device is not connected.")));
        if (state_->openFailure) return std::unexpected(*state_->openFailure);

        if (state_->hasVideo) {
            const auto* active = state_->description.activeFormat();
            if (!active) return std::unexpected(captureError(-11800, QStringLiteral("The capture device has no active format.")));
            // Motion-JPEG and other compressed formats arrive decoded, as NV12.
            const PixelFormat pixelFormat = pixelFormatForFourCC(active->fourCC).value_or(PixelFormat::nv12);
            stream->video = true;
            stream->videoFormat = FormatDescription::video(pixelFormat, active->width, active->height);
            stream->pool = PixelBufferPool::make(pixelFormat, active->width, active->height, poolSize);
            stream->colorimetry = colorimetryForCaptureFormat(*active);
            stream->frameDuration = state_->description.activeMinFrameDuration.isValid()
                                        ? state_->description.activeMinFrameDuration
                                        : CaptureFrameDuration{1, 30};
        }
        if (!state_->hasVideo || state_->muxed) {
            stream->audio = true;
            stream->audioLayout = state_->options.audio;
            stream->framesPerAudioBuffer = int(std::lround(stream->audioLayout.sampleRate / 100.0));
        }
        stream->start = hostTime(state_->clock());
        if (stream->video)
            stream->videoTimeline = Stream::Timeline(stream->start, stream->frameDuration.numerator,
                                                     stream->frameDuration.denominator);
        if (stream->audio)
            stream->audioTimeline = Stream::Timeline(stream->start, 1, std::lround(stream->audioLayout.sampleRate));
        state_->streams.push_back(stream);
    }
    if (state_->options.mode == SyntheticDeliveryMode::realTime) stream->thread = std::thread([stream] { stream->run(); });
    return std::make_unique<StreamHandle>(stream, state_);
}

int SyntheticCaptureDevice::openStreamCount() const {
    std::lock_guard lock(state_->lock);
    return int(state_->streams.size());
}

int SyntheticCaptureDevice::emitVideoFrames(int count) {
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard lock(state_->lock);
        streams = state_->streams;
    }
    int delivered = 0;
    for (int i = 0; i < count; ++i)
        for (const auto& stream : streams) delivered += stream->deliverVideo() ? 1 : 0;
    return delivered;
}

int SyntheticCaptureDevice::emitAudioBuffers(int count) {
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard lock(state_->lock);
        streams = state_->streams;
    }
    int delivered = 0;
    for (int i = 0; i < count; ++i)
        for (const auto& stream : streams) delivered += stream->deliverAudio() ? 1 : 0;
    return delivered;
}

void SyntheticCaptureDevice::holdNextOpen() {
    std::lock_guard lock(state_->lock);
    state_->holdNextOpen = true;
    state_->openReleased = false;
}

void SyntheticCaptureDevice::waitUntilOpenIsHeld() {
    std::unique_lock lock(state_->lock);
    state_->holdChanged.wait(lock, [&] { return state_->openIsHeld; });
}

void SyntheticCaptureDevice::releaseHeldOpen() {
    {
        std::lock_guard lock(state_->lock);
        state_->openReleased = true;
    }
    state_->holdChanged.notify_all();
}

void SyntheticCaptureDevice::holdNextStop() {
    std::lock_guard lock(state_->lock);
    state_->holdNextStop = true;
    state_->stopReleased = false;
}

void SyntheticCaptureDevice::waitUntilStopIsHeld() {
    std::unique_lock lock(state_->lock);
    state_->holdChanged.wait(lock, [&] { return state_->stopIsHeld; });
}

void SyntheticCaptureDevice::releaseHeldStop() {
    {
        std::lock_guard lock(state_->lock);
        state_->stopReleased = true;
    }
    state_->holdChanged.notify_all();
}

void SyntheticCaptureDevice::setOpenFailure(std::optional<CaptureError> error) {
    std::lock_guard lock(state_->lock);
    state_->openFailure = std::move(error);
}

void SyntheticCaptureDevice::setOpenThrows(bool throws) {
    std::lock_guard lock(state_->lock);
    state_->openThrows = throws;
}

void SyntheticCaptureDevice::setLockFailure(std::optional<CaptureError> error) {
    std::lock_guard lock(state_->lock);
    state_->lockFailure = std::move(error);
}

void SyntheticCaptureDevice::setSettersThrow(bool throws) {
    std::lock_guard lock(state_->lock);
    state_->settersThrow = throws;
}

void SyntheticCaptureDevice::setDriverOverridesFormatTo(std::optional<CaptureFormatDescription> format) {
    std::lock_guard lock(state_->lock);
    state_->driverFormat = std::move(format);
}

void SyntheticCaptureDevice::disconnect() {
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard lock(state_->lock);
        state_->connected = false;
        streams = state_->streams;
    }
    const auto error = captureError(captureErrorDeviceWasDisconnected, QStringLiteral("The capture device was disconnected."));
    for (const auto& stream : streams) stream->fail(error);
}

void SyntheticCaptureDevice::reconnect() {
    std::lock_guard lock(state_->lock);
    state_->connected = true;
}

}  // namespace framewell::platform
