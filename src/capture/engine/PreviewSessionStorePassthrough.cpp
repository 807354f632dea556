// -- audio passthrough --
// The audio monitor: a small playback graph on an output device that plays
// the single source's sound (the capture card's, or the phone's while a
// phone source is active) in real time. Capture callbacks only queue their
// samples; a serial delivery queue reduces, converts, shapes and schedules
// them, and playback begins once a short preroll is queued. The graph build
// retries a bounded number of times.

#include "capture/engine/PreviewSessionStore.h"

#include "app/FileLogger.h"
#include "app/L10nManager.h"
#include "capture/engine/AudioPlaybackEngineGraph.h"
#include "capture/engine/PassthroughStereoPair.h"
#include "capture/recording/AudioDSP.h"
#include "platform/CrashReporter.h"
#include "platform/MainThread.h"
#include "platform/ObjCExceptionCatcher.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>

namespace framewell {

namespace {

const QString audioCategory = QStringLiteral("Audio");
// Lines that belong in the system's own log are kept in the file log under
// the engine's name.
const QString systemLogCategory = QStringLiteral("PreviewSessionStore");
const QString failureTextKey = QStringLiteral("error.audio_passthrough_failed");

// Attempts 0, 1 and 2; the wait before attempt n+1 is (n+1) × this.
constexpr int lastStartAttempt = 2;
constexpr double startRetryStepSeconds = 0.5;
// Buffers dropped after a source format change (besides the one that
// revealed it) while the output settles.
constexpr int formatChangeSkipBuffers = 12;
constexpr double prerollSeconds = 0.08;
constexpr double stabilizedPrerollSeconds = 0.85;
constexpr double minimumExternalPrerollSeconds = 0.04;
// Frames scheduled while the playback start hopped to the main thread are
// dropped from the following buffers when they exceed this.
constexpr std::int64_t startHopExcessLimitMs = 20;

using platform::AudioPlaybackEngine;
using platform::AudioPlaybackError;
using platform::AudioSampleFormat;
using platform::AudioStreamDescription;
using platform::SampleBuffer;

// Same sample rate, channel count, sample format and layout.
bool audioFormatsMatch(const AudioStreamDescription& a, const AudioStreamDescription& b) {
    return a.sampleRate == b.sampleRate && a.channels == b.channels && a.sampleFormat == b.sampleFormat &&
           (a.interleaved == b.interleaved || a.channels == 1);
}

bool hasUsableRate(double rate) { return std::isfinite(rate) && rate > 0; }

bool isUsableOutputFormat(const AudioStreamDescription& format) {
    return hasUsableRate(format.sampleRate) && format.channels > 0;
}

AudioStreamDescription planarStereoFloat(double sampleRate) {
    AudioStreamDescription format;
    format.sampleRate = sampleRate;
    format.channels = 2;
    format.sampleFormat = AudioSampleFormat::float32;
    format.interleaved = false;
    return format;
}

// A rate as a decimal number with its fraction: 48000.0, 44100.5.
QString rateText(double rate) {
    if (std::isfinite(rate) && std::floor(rate) == rate && std::fabs(rate) < 1e15) {
        return QString::number(rate, 'f', 1);
    }
    return QString::number(rate, 'g', QLocale::FloatingPointShortest);
}

QString sampleFormatName(AudioSampleFormat format) {
    switch (format) {
    case AudioSampleFormat::float32:
        return QStringLiteral("Float32");
    case AudioSampleFormat::int16:
        return QStringLiteral("Int16");
    case AudioSampleFormat::int32:
        return QStringLiteral("Int32");
    }
    return QStringLiteral("Other");
}

// The number the PCM sample formats are known by in support logs (float32
// 1, int16 3, int32 4).
int commonFormatNumber(AudioSampleFormat format) {
    switch (format) {
    case AudioSampleFormat::float32:
        return 1;
    case AudioSampleFormat::int16:
        return 3;
    case AudioSampleFormat::int32:
        return 4;
    }
    return 0;
}

// Linear PCM flags as support logs spell them: float 0x1, signed integer
// 0x4, packed 0x8, non-interleaved 0x20.
unsigned formatFlags(const AudioStreamDescription& format) {
    unsigned flags = format.sampleFormat == AudioSampleFormat::float32 ? 0x1u : 0x4u;
    flags |= 0x8u;
    if (!format.interleaved) {
        flags |= 0x20u;
    }
    return flags;
}

int bytesPerFrameField(const AudioStreamDescription& format) {
    return format.interleaved ? format.bytesPerFrame() : format.bytesPerSample();
}

QString describe(const AudioStreamDescription& format) {
    return QStringLiteral("%1 ch, %2 Hz, %3, %4")
        .arg(format.channels)
        .arg(QString::number(format.sampleRate, 'g', QLocale::FloatingPointShortest), sampleFormatName(format.sampleFormat),
             format.interleaved ? QStringLiteral("inter") : QStringLiteral("non-inter"));
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The monitoring kernel on a planar float buffer; other layouts stay as
// they are.
void applyMonitorDSPToBuffer(SampleBuffer& buffer, const AudioDSPSnapshot& dsp) {
    const AudioStreamDescription& format = buffer.format.audio;
    if (format.sampleFormat != AudioSampleFormat::float32 || (format.interleaved && format.channels > 1)) {
        return;
    }
    const int frames = buffer.audioFrameCount();
    if (frames < 1) {
        return;
    }
    float* base = reinterpret_cast<float*>(buffer.audioData.data());
    std::vector<float*> channels(std::size_t(format.channels));
    for (int c = 0; c < format.channels; ++c) {
        channels[std::size_t(c)] = base + std::size_t(c) * std::size_t(frames);
    }
    audioDSP::applyMonitorDSP(channels.data(), format.channels, frames, dsp.limiterEnabled, dsp.channelMode, dsp.inputGainDB,
                    dsp.noiseGateThresholdDB);
}

}  // namespace

// ---- Start, stop and rebuild requests ----

void PreviewSessionStore::startAudioPassthrough() {
    if (!platform::isMainThread()) {
        post([this] { startAudioPassthrough(); });
        return;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(passthroughLock_);
        if (studioPrimaryMonitoring_) {
            // The studio owns the monitor output; remember that capture
            // monitoring was asked for meanwhile.
            studioSuspendedCaptureMonitoring_ = true;
            return;
        }
        if (audioEngine_ || audioPassthroughStartInFlight_) {
            return;
        }
        generation = ++audioPassthroughStartGeneration_;
        audioPassthroughStartInFlight_ = true;
    }
    startAudioPassthroughGraph(0, generation);
}

void PreviewSessionStore::stopAudioPassthrough(bool detachAudioDelegate, bool keepStudioSuspension) {
    platform::assertMainThread();
    invalidateAudioPassthroughStart();
    {
        std::lock_guard lock(passthroughLock_);
        if (!keepStudioSuspension) {
            studioSuspendedCaptureMonitoring_ = false;
        }
        passthroughReady_ = false;
        passthroughSkipFrames_ = 0;
        resetPassthroughPlaybackStateLocked();
        passthroughHasLoggedSourceFormat_ = false;
        passthroughHasLoggedBufferFailure_ = false;
    }
    tearDownPassthroughGraph();
    publish(isAudioPassthroughEnabled_, false);
    if (detachAudioDelegate && graph_.audioDataOutput) {
        graph_.audioDataOutput->setSampleBufferDelegate({}, nullptr);
    }
}

void PreviewSessionStore::requestFullPassthroughRebuild() {
    platform::assertMainThread();
    logError(audioCategory, QStringLiteral("[Audio Graph] full passthrough rebuild requested"));
    invalidateAudioPassthroughStart();
    {
        std::lock_guard lock(passthroughLock_);
        passthroughReady_ = false;
    }
    tearDownPassthroughGraph();
    resetPassthroughPlaybackState();
    {
        std::lock_guard lock(passthroughLock_);
        passthroughHasLoggedSourceFormat_ = false;
        passthroughHasLoggedBufferFailure_ = false;
        // The new graph's first buffers are dropped while it settles.
        passthroughSkipFrames_ = 15;
    }
    startAudioPassthrough();
}

void PreviewSessionStore::cancelAudioPassthroughRetry() {
    invalidateAudioPassthroughStart();
}

void PreviewSessionStore::invalidateAudioPassthroughStart() {
    audioPassthroughRetryWorkItem_.cancel();
    audioPassthroughRetryWorkItem_ = {};
    std::lock_guard lock(passthroughLock_);
    ++audioPassthroughStartGeneration_;
    audioPassthroughStartInFlight_ = false;
}

void PreviewSessionStore::resetPassthroughPlaybackState() {
    std::lock_guard lock(passthroughLock_);
    resetPassthroughPlaybackStateLocked();
}

void PreviewSessionStore::resetPassthroughPlaybackStateLocked() {
    passthroughFormat_.reset();
    passthroughConverter_.reset();
    passthroughStartExcessDiscard_.reset();
    resetPassthroughPlayerProgressLocked();
    passthroughPrerollFrames_ = 0;
    passthroughOutputSampleRate_ = 0;
}

void PreviewSessionStore::resetPassthroughPlayerProgressLocked() {
    passthroughPlaybackStarted_ = false;
    passthroughScheduledFramesBeforePlay_ = 0;
    passthroughScheduledFrames_ = 0;
    passthroughCompletedFrames_ = 0;
    passthroughLastScheduledAt_ = 0;
    passthroughLastCompletedAt_ = 0;
    passthroughPlaybackStartedAt_ = 0;
    passthroughLastRenderProgressAt_ = 0;
    passthroughLastRenderSampleTime_ = -1;
    ++passthroughGeneration_;
}

void PreviewSessionStore::tearDownPassthroughGraph() {
    platform::assertMainThread();
    std::shared_ptr<AudioPlaybackEngine> engine;
    {
        std::lock_guard lock(passthroughLock_);
        engine = std::move(audioEngine_);
        audioEngine_.reset();
    }
    if (engine) {
        engine->stopPlayer();
        engine->resetPlayer();
        engine->stop();
    }
    passthroughGraphRunning_ = false;
    passthroughEngineStopper_.engine.reset();
    passthroughPlaybackGraph_.reset();
}

PreviewSessionStore::PassthroughEngineStopper::~PassthroughEngineStopper() {
    if (engine) {
        engine->stop();
    }
}

// ---- Graph build ----

void PreviewSessionStore::startAudioPassthroughGraph(int attempt, std::uint64_t generation) {
    platform::assertMainThread();
    {
        std::lock_guard lock(passthroughLock_);
        if (generation != audioPassthroughStartGeneration_ || !audioPassthroughStartInFlight_ || audioEngine_) {
            return;  // superseded, or already running
        }
    }

    std::shared_ptr<AudioPlaybackEngine> engine;
    if (services_.audioPlaybackEngineFactory) {
        engine = services_.audioPlaybackEngineFactory();
    }
    if (!engine) {
        const AudioPlaybackError error{-1, QStringLiteral("no audio output available")};
        setLastError(l10n_.localized(failureTextKey, {attempt + 1, error.message}));
        retryAudioPassthroughStart(attempt, generation, error, error.message);
        return;
    }

    // Only a positive offset delays the monitored sound.
    const MonitorDelayTuning tuning = monitorDelayTuning(settings_.audioSyncOffsetMs);
    engine->setDelay(tuning.delaySeconds, tuning.wetDryMix);

    post([this] { refreshOutputDevices(); });

    const QString& selectedUID = settings_.selectedOutputDeviceUID;
    if (!selectedUID.isEmpty()) {
        for (const CoreAudioOutputDevice& device : enumerateAudioOutputDevices()) {
            if (device.uid != selectedUID) {
                continue;
            }
            const std::expected<void, AudioPlaybackError> chosen = engine->setOutputDevice(device.uid);
            if (!chosen) {
                // Plays on the default output instead.
                logWarning(audioCategory, QStringLiteral("Audio output device override failed status=%1 uid=%2")
                                              .arg(chosen.error().code)
                                              .arg(selectedUID));
            }
            break;
        }
    }

    engine->setMainVolume(settings_.monitorVolume);

    const AudioStreamDescription route = engine->outputRouteFormat();
    captureDiagnostics_->recordOutputSetup(
        std::isfinite(route.sampleRate) ? route.sampleRate : std::numeric_limits<double>::quiet_NaN(),
        std::uint32_t(std::max(route.channels, 0)));
    if (!hasUsableRate(route.sampleRate) || route.channels <= 0) {
        const QString routeText =
            QStringLiteral("sampleRate=") + rateText(route.sampleRate) + QStringLiteral(" channels=%1").arg(route.channels);
        logWarning(audioCategory, QStringLiteral("Audio output route is not ready (") + routeText +
                                      QStringLiteral("); deferring passthrough start"));
        engine.reset();
        retryAudioPassthroughStart(attempt, generation, std::nullopt, routeText);
        return;
    }

    // The player takes the mixer's processing format: 32-bit float, one plane
    // per channel, at the route's rate and channel count. The monitoring DSP
    // runs on planes; an interleaved player format would leave it out.
    AudioStreamDescription routeFormat = route;
    routeFormat.sampleFormat = AudioSampleFormat::float32;
    routeFormat.interleaved = route.channels == 1;
    const AudioStreamDescription candidates[] = {routeFormat, planarStereoFloat(48000), planarStereoFloat(44100)};
    for (const AudioStreamDescription& candidate : candidates) {
        const std::optional<platform::CaughtExceptionError> refused =
            platform::ObjCExceptionCatcher::catchExceptionIn([&] { engine->connect(candidate); });
        if (refused) {
            logError(audioCategory, QStringLiteral("Audio connect(") + rateText(candidate.sampleRate) +
                                        QStringLiteral("Hz) threw NSException: ") + refused->localizedDescription);
            continue;
        }
        const std::expected<void, AudioPlaybackError> started = engine->start();
        if (!started) {
            setLastError(l10n_.localized(failureTextKey, {attempt + 1, started.error().message}));
            retryAudioPassthroughStart(attempt, generation, started.error(), started.error().message);
            return;
        }

        const double outputRate = engine->playerOutputFormat().sampleRate;
        {
            std::lock_guard lock(passthroughLock_);
            audioEngine_ = engine;
            passthroughFormat_.reset();
            passthroughConverter_.reset();
            passthroughPlaybackStarted_ = false;
            passthroughScheduledFramesBeforePlay_ = 0;
            passthroughPrerollFrames_ = passthroughPrerollFrameCount(outputRate);
            passthroughOutputSampleRate_ = outputRate;
            passthroughReady_ = true;
        }
        passthroughGraphRunning_ = true;
        passthroughEngineStopper_.engine = engine;
        passthroughPlaybackGraph_ = std::make_shared<AudioPlaybackEngineGraph>(engine);
        publish(isAudioPassthroughEnabled_, true);
        audioPassthroughRetryWorkItem_.cancel();
        audioPassthroughRetryWorkItem_ = {};
        std::lock_guard lock(passthroughLock_);
        audioPassthroughStartInFlight_ = false;
        return;
    }

    logError(audioCategory, QStringLiteral("Audio connect: all format candidates failed"));
    engine.reset();
    retryAudioPassthroughStart(attempt, generation, std::nullopt, QStringLiteral("all connection formats rejected"));
}

void PreviewSessionStore::retryAudioPassthroughStart(int attempt, std::uint64_t generation,
                                                     const std::optional<AudioPlaybackError>& error,
                                                     const QString& reason) {
    platform::assertMainThread();
    {
        std::lock_guard lock(passthroughLock_);
        if (generation != audioPassthroughStartGeneration_ || !audioPassthroughStartInFlight_) {
            return;
        }
        if (attempt >= lastStartAttempt) {
            audioPassthroughStartInFlight_ = false;
        }
    }
    if (attempt >= lastStartAttempt) {
        audioPassthroughRetryWorkItem_.cancel();
        audioPassthroughRetryWorkItem_ = {};
        QString line = QStringLiteral("Audio passthrough exhausted bounded retries: ") + reason;
        if (error) {
            line += QStringLiteral(" | ") + error->message;
        }
        logError(audioCategory, line);
        if (error) {
            platform::CrashReporter::shared().log(QStringLiteral("macOS audio passthrough failed after bounded retries: ") +
                                                  error->message);
            captureDiagnostics_->recordStage(QStringLiteral("audio_passthrough_retries_exhausted"));
            // Runtime evidence for support: the error and what the capture
            // path had done, in one line.
            const QByteArray snapshot = QJsonDocument(makeCaptureDiagnosticSnapshot()).toJson(QJsonDocument::Compact);
            logger_.log(QStringLiteral("W"), QStringLiteral("Diagnostics"),
                        QStringLiteral("Runtime evidence phase=audio_passthrough_start error_domain=AudioPlayback "
                                       "error_code=%1 underlying=none main_thread=%2 snapshot=%3")
                            .arg(error->code)
                            .arg(boolText(platform::isMainThread()), QString::fromUtf8(snapshot)));
        }
        return;
    }

    audioPassthroughRetryWorkItem_.cancel();
    const double delay = double(attempt + 1) * startRetryStepSeconds;
    audioPassthroughRetryWorkItem_ = postAfter(delay, [this, attempt, generation] {
        {
            std::lock_guard lock(passthroughLock_);
            if (generation != audioPassthroughStartGeneration_ || !audioPassthroughStartInFlight_ || audioEngine_) {
                return;
            }
        }
        audioPassthroughRetryWorkItem_ = {};
        startAudioPassthroughGraph(attempt + 1, generation);
    });
}

int PreviewSessionStore::passthroughPrerollFrameCount(double outputRate) const {
    double seconds = stabilizesStandaloneUACOutputTiming_ ? stabilizedPrerollSeconds : prerollSeconds;
    if (externalSourceAudioPrerollOverrideSeconds_) {
        seconds = std::max(*externalSourceAudioPrerollOverrideSeconds_, minimumExternalPrerollSeconds);
    }
    const double frames = std::max(outputRate * seconds, 1.0);
    if (!std::isfinite(frames)) {
        return 1;
    }
    return int(std::min(frames, double(std::numeric_limits<int>::max())));
}

// ---- Settings on the running graph ----

void PreviewSessionStore::applyMonitorVolumeToGraph() {
    platform::assertMainThread();
    if (audioEngine_) {
        audioEngine_->setMainVolume(float(settings_.monitorVolume));
    }
}

void PreviewSessionStore::retuneMonitorDelayUnit() {
    platform::assertMainThread();
    if (audioEngine_) {
        const MonitorDelayTuning tuning = monitorDelayTuning(settings_.audioSyncOffsetMs);
        audioEngine_->setDelay(tuning.delaySeconds, tuning.wetDryMix);
    }
}

// ---- Delivery ----

void PreviewSessionStore::enqueuePassthroughAudio(const SampleBuffer& sample,
                                                  std::optional<std::uint64_t> externalGeneration) {
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(passthroughLock_);
        generation = passthroughGeneration_;
    }
    {
        std::lock_guard pending(passthroughDeliveryPendingLock_);
        if (passthroughDeliveryPendingCount_ >= passthroughDeliveryPendingLimit) {
            ++passthroughDeliveryDropCount_;
            return;
        }
        ++passthroughDeliveryPendingCount_;
    }
    // The queue is drained before the engine's members go, so the block may
    // use the engine directly.
    passthroughDeliveryQueue_->async([this, sample, externalGeneration, generation] {
        processPassthroughBuffer(sample, externalGeneration, generation);
        std::lock_guard pending(passthroughDeliveryPendingLock_);
        passthroughDeliveryPendingCount_ = std::max(passthroughDeliveryPendingCount_ - 1, 0);
    });
}

int PreviewSessionStore::passthroughDeliveryDropCount() const {
    std::lock_guard pending(passthroughDeliveryPendingLock_);
    return passthroughDeliveryDropCount_;
}

void PreviewSessionStore::logPassthroughBufferFailureOnce(const QString& message) {
    {
        std::lock_guard lock(passthroughLock_);
        if (passthroughHasLoggedBufferFailure_) {
            return;
        }
        passthroughHasLoggedBufferFailure_ = true;
    }
    logError(audioCategory, message);
}

void PreviewSessionStore::postPassthroughRebuild() {
    post([this] { requestFullPassthroughRebuild(); });
}

void PreviewSessionStore::requestPassthroughRebuildIfEngineStopped() {
    post([this] {
        if (audioEngine_ && !audioEngine_->isRunning()) {
            requestFullPassthroughRebuild();
        }
    });
}

void PreviewSessionStore::processPassthroughBuffer(const SampleBuffer& sample,
                                                   std::optional<std::uint64_t> externalGeneration,
                                                   std::uint64_t generation) {
    // A change of the external source waits for the buffer in progress.
    std::lock_guard external(externalAudioDeliveryLock_);
    if (externalGeneration != externalAudioDeliveryGeneration_) {
        return;  // another source's sound
    }

    std::shared_ptr<AudioPlaybackEngine> engine;
    {
        std::lock_guard lock(passthroughLock_);
        if (studioPrimaryMonitoring_ || !passthroughReady_ || generation != passthroughGeneration_ || !audioEngine_) {
            return;
        }
        engine = audioEngine_;
    }
    if (now() < audioMuteUntil_.load()) {
        return;
    }
    if (!engine->isRunning()) {
        requestPassthroughRebuildIfEngineStopped();
        return;
    }

    // The source format, or for 3 channels and more a planar stereo stand-in
    // when the description is unusable.
    const AudioStreamDescription& description = sample.format.audio;
    const int frames = sample.audioFrameCount();
    if (!sample.isAudio() || description.channels < 1 || frames < 1) {
        return;
    }
    const bool multichannel = description.channels >= 3;
    AudioStreamDescription sourceFormat = description;
    bool layoutFallback = false;
    if (!hasUsableRate(description.sampleRate)) {
        if (!multichannel) {
            return;
        }
        sourceFormat = planarStereoFloat(description.sampleRate);
        layoutFallback = true;
    }

    bool logSource = false;
    {
        std::lock_guard lock(passthroughLock_);
        logSource = !passthroughHasLoggedSourceFormat_;
        passthroughHasLoggedSourceFormat_ = true;
    }
    if (logSource) {
        logInfo(audioCategory,
                QStringLiteral("[Audio Source] %1ch ").arg(description.channels) + rateText(description.sampleRate) +
                    QStringLiteral("Hz bits=%1 bytesFrame=%2 flags=0x%3 common=%4 interleaved=%5 layoutFallback=%6")
                        .arg(description.bytesPerSample() * 8)
                        .arg(bytesPerFrameField(description))
                        .arg(QString::number(formatFlags(description), 16))
                        .arg(commonFormatNumber(sourceFormat.sampleFormat))
                        .arg(boolText(sourceFormat.interleaved), boolText(layoutFallback)));
    }

    // A new source format: the player's queue and the conversion start
    // afresh under a new generation.
    std::optional<AudioStreamDescription> previous;
    {
        std::lock_guard lock(passthroughLock_);
        previous = passthroughFormat_;
    }
    if (!previous || !audioFormatsMatch(*previous, sourceFormat)) {
        logger_.log(QStringLiteral("E"), systemLogCategory,
                    QStringLiteral("[Audio Format] source changed previous=") +
                        (previous ? describe(*previous) : QStringLiteral("nil")) + QStringLiteral(" current=") +
                        describe(sourceFormat));
        {
            std::lock_guard lock(passthroughLock_);
            passthroughReady_ = false;
        }
        engine->stopPlayer();
        engine->resetPlayer();
        const AudioStreamDescription output = engine->playerOutputFormat();
        if (!isUsableOutputFormat(output)) {
            logError(audioCategory, QStringLiteral("[Audio Format] player node has no negotiated output format"));
            postPassthroughRebuild();
            return;
        }
        AudioStreamDescription converterInput = sourceFormat;
        if (multichannel) {
            converterInput = planarStereoFloat(sourceFormat.sampleRate);
            logger_.log(QStringLiteral("I"), systemLogCategory,
                        QStringLiteral("Audio multichannel source %1ch/%2Hz will use adaptive stereo-pair downmix")
                            .arg(description.channels)
                            .arg(QString::number(sourceFormat.sampleRate, 'f', 0)));
        }
        std::shared_ptr<platform::AudioConverter> converter;
        if (services_.audioConverterFactory) {
            converter = services_.audioConverterFactory(converterInput, output);
        }
        {
            std::lock_guard lock(passthroughLock_);
            passthroughFormat_ = sourceFormat;
            passthroughConverter_ = std::move(converter);
            passthroughSkipFrames_ = formatChangeSkipBuffers;
            passthroughStartExcessDiscard_.reset();
            resetPassthroughPlayerProgressLocked();
            passthroughPrerollFrames_ = passthroughPrerollFrameCount(output.sampleRate);
            passthroughOutputSampleRate_ = output.sampleRate;
        }
        if (engine->isRunning()) {
            std::lock_guard lock(passthroughLock_);
            passthroughReady_ = true;
        } else {
            postPassthroughRebuild();
        }
        return;  // the buffer that revealed the change is not played
    }
    {
        std::lock_guard lock(passthroughLock_);
        if (passthroughSkipFrames_ > 0) {
            --passthroughSkipFrames_;
            return;
        }
    }

    const AudioStreamDescription output = engine->playerOutputFormat();
    if (!isUsableOutputFormat(output)) {
        logPassthroughBufferFailureOnce(QStringLiteral("[Audio Format] player node output format became unavailable"));
        return;
    }

    SampleBuffer source = sample;
    if (multichannel) {
        std::optional<SampleBuffer> pair = downmixMultichannelPCMToStereo(sample);
        if (!pair) {
            pair = extractDominantStereoPair(sample);
        }
        if (!pair) {
            logPassthroughBufferFailureOnce(
                QStringLiteral("[Audio Buffer] multichannel copy/downmix failed status=0 for %1ch %2")
                    .arg(description.channels)
                    .arg(commonFormatNumber(description.sampleFormat)));
            return;
        }
        source = std::move(*pair);
    }

    std::shared_ptr<platform::AudioConverter> converter;
    {
        std::lock_guard lock(passthroughLock_);
        converter = passthroughConverter_;
    }
    const AudioDSPSnapshot dsp = audioDSPSnapshot();

    if (audioFormatsMatch(source.format.audio, output)) {
        source.format.audio = output;
        applyMonitorDSPToBuffer(source, dsp);
        schedulePassthroughBuffer(source, output.sampleRate, engine, generation);
        return;
    }

    converter = ensurePassthroughConverter(source.format.audio, output, converter);
    if (!converter) {
        return;
    }
    std::expected<SampleBuffer, QString> converted = converter->convert(source);
    if (!converted || converted->audioFrameCount() < 1) {
        logPassthroughBufferFailureOnce(QStringLiteral("[Audio Buffer] converter produced no frames error=") +
                                        (converted ? QStringLiteral("none") : converted.error()) +
                                        QStringLiteral(" input=") + describe(source.format.audio) +
                                        QStringLiteral(" output=") + describe(output));
        return;
    }
    applyMonitorDSPToBuffer(*converted, dsp);
    schedulePassthroughBuffer(*converted, output.sampleRate, engine, generation);
}

std::shared_ptr<platform::AudioConverter> PreviewSessionStore::ensurePassthroughConverter(
    const AudioStreamDescription& input, const AudioStreamDescription& output,
    const std::shared_ptr<platform::AudioConverter>& current) {
    if (current && audioFormatsMatch(current->inputFormat(), input) && audioFormatsMatch(current->outputFormat(), output)) {
        return current;
    }
    std::shared_ptr<platform::AudioConverter> converter;
    if (services_.audioConverterFactory) {
        converter = services_.audioConverterFactory(input, output);
    }
    if (!converter) {
        logPassthroughBufferFailureOnce(QStringLiteral("[Audio Buffer] no converter input=") + describe(input) +
                                        QStringLiteral(" output=") + describe(output));
        return nullptr;
    }
    {
        std::lock_guard lock(passthroughLock_);
        passthroughConverter_ = converter;
    }
    logInfo(audioCategory, QStringLiteral("[Audio Format] rebuilt converter for player format input=") +
                               describe(input) + QStringLiteral(" output=") + describe(output));
    return converter;
}

// ---- Scheduling and preroll ----

void PreviewSessionStore::schedulePassthroughBuffer(const SampleBuffer& buffer, double outputRate,
                                                    const std::shared_ptr<AudioPlaybackEngine>& engine,
                                                    std::uint64_t generation) {
    const AudioStreamDescription player = engine->playerOutputFormat();
    if (!audioFormatsMatch(buffer.format.audio, player)) {
        logPassthroughBufferFailureOnce(QStringLiteral("[Audio Buffer] dropped stale-format buffer input=") +
                                        describe(buffer.format.audio) + QStringLiteral(" player=") + describe(player));
        return;
    }
    const int frames = buffer.audioFrameCount();
    std::uint64_t scheduledGeneration = 0;
    {
        std::lock_guard lock(passthroughLock_);
        if (passthroughStartExcessDiscard_) {
            if (passthroughStartExcessDiscard_->first == passthroughGeneration_ &&
                passthroughStartExcessDiscard_->second >= frames) {
                // Whole buffers only, so what plays stays continuous.
                passthroughStartExcessDiscard_->second -= frames;
                return;
            }
            passthroughStartExcessDiscard_.reset();
        }
        passthroughScheduledFrames_ += frames;
        passthroughLastScheduledAt_ = now();
        passthroughOutputSampleRate_ = outputRate;
        scheduledGeneration = passthroughGeneration_;
    }
    // Runs on the engine's own thread; the engine is stopped before the
    // state it touches goes.
    engine->scheduleBuffer(buffer, [this, frames, scheduledGeneration] {
        std::lock_guard lock(passthroughLock_);
        if (scheduledGeneration == passthroughGeneration_) {
            passthroughCompletedFrames_ += frames;
            passthroughLastCompletedAt_ = now();
        }
    });
    evaluatePassthroughPreroll(frames, generation, engine);
}

void PreviewSessionStore::evaluatePassthroughPreroll(int frames, std::uint64_t generation,
                                                     const std::shared_ptr<AudioPlaybackEngine>& engine) {
    std::int64_t scheduledAtDecision = 0;
    std::int64_t bufferedMs = 0;
    {
        std::lock_guard lock(passthroughLock_);
        if (!passthroughReady_ || generation != passthroughGeneration_ || passthroughPlaybackStarted_) {
            return;
        }
        passthroughScheduledFramesBeforePlay_ += frames;
        const int threshold = passthroughPrerollFrames_ > 0 ? passthroughPrerollFrames_
                                                            : passthroughPrerollFrameCount(passthroughOutputSampleRate_);
        if (passthroughScheduledFramesBeforePlay_ < threshold) {
            return;
        }
        passthroughPlaybackStarted_ = true;
        bufferedMs = std::int64_t(double(passthroughScheduledFramesBeforePlay_) /
                                  std::max(passthroughOutputSampleRate_, 1.0) * 1000.0);
        scheduledAtDecision = passthroughScheduledFrames_;
    }
    std::weak_ptr<AudioPlaybackEngine> player = engine;
    post([this, player, generation, scheduledAtDecision, bufferedMs] {
        startPassthroughPlayback(player, generation, scheduledAtDecision, bufferedMs);
    });
}

void PreviewSessionStore::startPassthroughPlayback(const std::weak_ptr<AudioPlaybackEngine>& player,
                                                   std::uint64_t generation, std::int64_t scheduledFramesAtDecision,
                                                   std::int64_t bufferedMs) {
    platform::assertMainThread();
    const std::shared_ptr<AudioPlaybackEngine> engine = player.lock();
    if (!engine || engine != audioEngine_ || !engine->isRunning()) {
        return;
    }
    {
        std::lock_guard lock(passthroughLock_);
        if (!passthroughReady_ || generation != passthroughGeneration_ || !passthroughPlaybackStarted_) {
            return;
        }
    }
    const std::optional<platform::CaughtExceptionError> refused =
        platform::ObjCExceptionCatcher::catchExceptionIn([&engine] { engine->play(); });
    if (refused) {
        stopAudioPassthrough(false, false);
        setLastError(l10n_.localized(failureTextKey, {1, refused->localizedDescription}));
        logError(audioCategory, QStringLiteral("[Audio Preroll] player start rejected; passthrough stopped"));
        return;
    }

    std::int64_t excessMs = 0;
    {
        std::lock_guard lock(passthroughLock_);
        if (generation == passthroughGeneration_ && passthroughReady_) {
            passthroughPlaybackStartedAt_ = now();
            // What arrived while the start hopped here plays on top of the
            // preroll; beyond a small margin it is dropped again so the
            // monitor's latency stays at the preroll length.
            const std::int64_t excess = std::max<std::int64_t>(passthroughScheduledFrames_ - scheduledFramesAtDecision, 0);
            excessMs = std::int64_t(double(excess) / std::max(passthroughOutputSampleRate_, 1.0) * 1000.0);
            if (excessMs > startHopExcessLimitMs) {
                passthroughStartExcessDiscard_ = std::make_pair(generation, excess);
            }
        }
    }
    logInfo(audioCategory, QStringLiteral("[Audio Preroll] playback started after %1ms buffered start_hop_excess_ms=%2")
                                   .arg(bufferedMs)
                                   .arg(excessMs) +
                               (excessMs > startHopExcessLimitMs ? QStringLiteral(" trimmed") : QString()));
}

}  // namespace framewell
