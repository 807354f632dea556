#include "capture/recording/FourKRecordingWriter.h"

#include "app/FileLogger.h"
#include "capture/recording/AudioDSP.h"
#include "capture/recording/ProcessedFrameBus.h"
#include "platform/SerialQueue.h"
#include "platform/codec/MovieWriter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace framewell {

namespace {

using platform::MediaTime;
using platform::MovieWriter;
using platform::MovieWriterError;
using platform::SampleBuffer;

const QString category = QStringLiteral("Recording");
const QString errorDomain = QStringLiteral("RavikFramewell");
const QString movieWriterDomain = QStringLiteral("RavikFramewell.MovieWriter");

// A processed frame younger than this stands for the current picture.
constexpr double freshFrameSeconds = 0.15;
// A pulled frame may be stamped this little ahead of the clock (a reading
// taken a moment earlier on another thread), never more.
constexpr double futureToleranceSeconds = 0.001;

RecordingWriterError unsupportedConfiguration() {
    return {errorDomain, 24, QStringLiteral("4K recording encoder configuration is unsupported")};
}

RecordingWriterError failedToStart() {
    return {errorDomain, 25, QStringLiteral("4K recording writer failed to start")};
}

QString describe(MovieWriterError error) {
    switch (error) {
    case MovieWriterError::invalidSettings: return QStringLiteral("invalid output settings");
    case MovieWriterError::cannotCreateFile: return QStringLiteral("the file could not be created");
    case MovieWriterError::encoderUnavailable: return QStringLiteral("encoder unavailable");
    case MovieWriterError::notWriting: return QStringLiteral("the writer is not writing");
    case MovieWriterError::notReady: return QStringLiteral("the writer is not ready");
    case MovieWriterError::unsupportedSample: return QStringLiteral("unsupported sample");
    case MovieWriterError::outOfOrder: return QStringLiteral("sample out of order");
    case MovieWriterError::encodeFailed: return QStringLiteral("encoding failed");
    case MovieWriterError::writeFailed: return QStringLiteral("the file could not be written");
    }
    return QStringLiteral("unknown");
}

RecordingWriterError writerError(const MovieWriter& writer, MovieWriterError fallback) {
    const MovieWriterError error = writer.error().value_or(fallback);
    QString description = writer.errorDescription();
    if (description.isEmpty()) {
        description = describe(error);
    }
    return {movieWriterDomain, int(error), description};
}

double bitsPerPixel(RecordingCodec codec, RecordingBitrate bitrate) {
    switch (codec) {
    case RecordingCodec::h264:
        return bitrate == RecordingBitrate::low ? 0.04 : bitrate == RecordingBitrate::medium ? 0.15 : 0.6;
    case RecordingCodec::hevc:
        return bitrate == RecordingBitrate::low ? 0.02 : bitrate == RecordingBitrate::medium ? 0.1 : 0.4;
    case RecordingCodec::prores422LT: return 1.15;
    }
    return 0.1;
}

int sourceFrameRate(const FourKRecordingPlanInputs& inputs) {
    if (inputs.verifiedFourK) {
        return inputs.verifiedFPS >= 52 ? 60 : 30;
    }
    if (!std::isfinite(inputs.measuredFPS)) {
        return 24;
    }
    const double rounded = std::round(inputs.measuredFPS);  // halves away from zero
    if (rounded < 25) {
        return 24;
    }
    // No encoder takes more; the bound also keeps the conversion defined.
    return int(std::min(rounded, 1000.0));
}

int cappedFrameRate(int fps, RecordingFrameRateLimit limit) {
    switch (limit) {
    case RecordingFrameRateLimit::source: return fps;
    case RecordingFrameRateLimit::fps60: return std::min(fps, 60);
    case RecordingFrameRateLimit::fps30: return std::min(fps, 30);
    }
    return fps;
}

std::optional<int> shortSideLimit(RecordingResolutionLimit limit) {
    switch (limit) {
    case RecordingResolutionLimit::source: return std::nullopt;
    case RecordingResolutionLimit::p1080: return 1080;
    case RecordingResolutionLimit::p720: return 720;
    }
    return std::nullopt;
}

// Encoders take even sides only; an odd capture size loses its last row or
// column.
QSize evenSize(QSize size) {
    if (size.width() <= 0 || size.height() <= 0) {
        return size;
    }
    return {std::max(2, size.width() - size.width() % 2), std::max(2, size.height() - size.height() % 2)};
}

const char* codecName(RecordingCodec codec) {
    switch (codec) {
    case RecordingCodec::h264: return "H.264";
    case RecordingCodec::hevc: return "H.265 (HEVC)";
    case RecordingCodec::prores422LT: return "ProRes 422 LT";
    }
    return "";
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

FourKRecordingPlan FourKRecordingPlan::make(const FourKRecordingPlanInputs& inputs) {
    FourKRecordingPlan plan;
    plan.codec = inputs.codec;
    plan.container = inputs.codec == RecordingCodec::prores422LT ? ContainerFormat::mov : inputs.container;
    plan.sourceSize = inputs.sourceSize;
    plan.processed = inputs.processed;
    plan.matchPreview = inputs.matchPreview;
    plan.hardwareEncoder = inputs.hardwareEncoder;
    plan.sourceFPS = sourceFrameRate(inputs);

    // The preview's own size and rate apply only to the processed picture; a
    // raw recording (an external source) keeps the source's.
    if (inputs.processed && inputs.matchPreview) {
        const bool extentValid =
            inputs.previewExtent && inputs.previewExtent->width() > 0 && inputs.previewExtent->height() > 0;
        const QSize base = extentValid ? *inputs.previewExtent : inputs.sourceSize;
        plan.outputSize = capShortSideEven(base.width(), base.height(), shortSideLimit(inputs.resolutionLimit));
        plan.generatedFrames = extentValid && inputs.frameGenerationBlends;
        plan.preLimitFPS = plan.generatedFrames ? std::min(2 * plan.sourceFPS, 120) : plan.sourceFPS;
    } else {
        plan.outputSize =
            limitedRecordingSize(inputs.sourceSize.width(), inputs.sourceSize.height(), inputs.resolutionLimit);
        plan.generatedFrames = false;
        plan.preLimitFPS = plan.sourceFPS;
    }
    plan.outputSize = evenSize(plan.outputSize);
    plan.recordedFPS = cappedFrameRate(plan.preLimitFPS, inputs.frameRateLimit);

    plan.averageBitRate = std::int64_t(bitsPerPixel(plan.codec, inputs.bitrate) * double(plan.outputSize.width()) *
                                       double(plan.outputSize.height()) * double(plan.recordedFPS));
    if (plan.codec == RecordingCodec::prores422LT) {
        plan.maxKeyFrameInterval = 0;
    } else {
        plan.maxKeyFrameInterval =
            inputs.rateControl == RecordingRateControl::cbr ? plan.recordedFPS : 2 * plan.recordedFPS;
    }

    const bool aac = plan.container == ContainerFormat::mp4 ||
                     (plan.codec != RecordingCodec::prores422LT && !inputs.pcmAudio);
    plan.pcmAudio = !aac;
    plan.audioBitRate = rawValue(inputs.audioBitrate);

    const bool thins = (inputs.frameRateLimit == RecordingFrameRateLimit::fps60 && plan.preLimitFPS >= 61) ||
                       (inputs.frameRateLimit == RecordingFrameRateLimit::fps30 && plan.preLimitFPS >= 31);
    if (thins) {
        plan.decimator = RecordingFrameDecimator::forRate(plan.recordedFPS);
    }
    return plan;
}

QString FourKRecordingPlan::startLogLine() const {
    return QStringLiteral("[4K Recording] writer started source=") + QString::number(sourceSize.width()) +
           QLatin1Char('x') + QString::number(sourceSize.height()) + QLatin1Char('@') + QString::number(sourceFPS) +
           QStringLiteral(" output=") + QString::number(outputSize.width()) + QLatin1Char('x') +
           QString::number(outputSize.height()) + QLatin1Char('@') + QString::number(recordedFPS) +
           QStringLiteral(" matchPreview=") + boolText(matchPreview) + QStringLiteral(" generated=") +
           boolText(generatedFrames) + QStringLiteral(" codec=") + QLatin1String(codecName(codec)) +
           QStringLiteral(" bitrate=") + QString::number(averageBitRate);
}

struct FourKRecordingWriter::State {
    std::shared_ptr<MovieWriter> writer;
    QString url;
    std::uint64_t recordingSerial = 0;  // which start the state belongs to
    bool open = false;  // the movie writer opened the file and its encoders
    bool started = false;
    bool paused = false;
    MediaTime startPTS;     // the first written video time: zero of the movie
    MediaTime audioOrigin;  // the first accepted audio time: zero of the sound
    MediaTime lastVideoPTS;
    int videoAccepted = 0;
    int videoBackpressureDrops = 0;
    int audioAccepted = 0;
    int audioBackpressureDrops = 0;
    std::optional<std::uint64_t> externalSourceGeneration;
    std::optional<QSize> processedSize;
    int processedFrames = 0;
    int processedFallbacks = 0;
    int generatedFrames = 0;
    int nonMonotonicDrops = 0;
    std::optional<RecordingFrameDecimator> decimator;
    bool pushesProcessed = false;
    // Failed appends are logged once per recording and kind, not per sample.
    bool videoFailureLogged = false;
    bool audioFailureLogged = false;

    void resetRecording() {
        writer.reset();
        url.clear();
        open = false;
        started = false;
        paused = false;
        startPTS = MediaTime::invalid();
        audioOrigin = MediaTime::invalid();
        lastVideoPTS = MediaTime::invalid();
        videoAccepted = videoBackpressureDrops = audioAccepted = audioBackpressureDrops = 0;
        processedSize.reset();
        processedFrames = processedFallbacks = generatedFrames = nonMonotonicDrops = 0;
        decimator.reset();
        pushesProcessed = false;
        videoFailureLogged = audioFailureLogged = false;
    }

    // Whether a sample of `generation` goes to a writer that takes samples
    // now: none when it is another source's, or no writer runs.
    std::optional<AppendResult> refusal(std::optional<std::uint64_t> generation) const {
        if (generation != externalSourceGeneration) {
            return AppendResult::handled;  // another source's sample
        }
        if (!writer) {
            return AppendResult::noWriter;
        }
        // Paused, still opening, failed: the sample is not the movie's.
        if (paused || !open || writer->status() != platform::MovieWriterStatus::writing) {
            return AppendResult::handled;
        }
        return std::nullopt;
    }
};

FourKRecordingWriter::FourKRecordingWriter(Services services)
    : services_(std::move(services)), state_(std::make_unique<State>()), self_(std::make_shared<PushTarget>()) {
    self_->writer = this;
}

FourKRecordingWriter::~FourKRecordingWriter() {
    {
        std::lock_guard<std::mutex> gate(self_->lock);
        self_->writer = nullptr;
    }
    bool registered = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        registered = state_->processedSize.has_value();
    }
    if (registered && services_.bus != nullptr) {
        services_.bus->unregister(ProcessedFrameConsumer::recording);
    }
    // A writer that was never finished is closed as it stands with the state.
}

void FourKRecordingWriter::log(const QString& level, const QString& message) const {
    if (services_.logger != nullptr) {
        services_.logger->log(level, category, message);
    }
}

std::expected<void, RecordingWriterError> FourKRecordingWriter::start(const QString& path,
                                                                      const FourKRecordingPlan& plan,
                                                                      FinishCompletion openFailed) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (state_->writer) {
            return std::unexpected(failedToStart());  // one recording at a time
        }
    }
    if (plan.outputSize.width() <= 0 || plan.outputSize.height() <= 0 || plan.recordedFPS <= 0) {
        return std::unexpected(unsupportedConfiguration());
    }

    const bool proRes = plan.codec == RecordingCodec::prores422LT;
    MovieWriter::Settings settings;
    settings.container = !proRes && plan.container == ContainerFormat::mp4 ? platform::MovieContainer::mp4
                                                                           : platform::MovieContainer::mov;
    switch (plan.codec) {
    case RecordingCodec::h264: settings.videoCodec = platform::MovieVideoCodec::h264; break;
    case RecordingCodec::hevc: settings.videoCodec = platform::MovieVideoCodec::hevc; break;
    case RecordingCodec::prores422LT: settings.videoCodec = platform::MovieVideoCodec::proRes; break;
    }
    settings.width = plan.outputSize.width();
    settings.height = plan.outputSize.height();
    settings.averageBitRate = proRes ? 0 : plan.averageBitRate;
    settings.keyFrameInterval = plan.maxKeyFrameInterval > 0 ? plan.maxKeyFrameInterval : 1;
    settings.expectedFrameRate = plan.recordedFPS;
    settings.realTime = true;
    settings.preferHardwareEncoder = !proRes && plan.hardwareEncoder;
    MovieWriter::AudioSettings audio;
    audio.codec = plan.pcmAudio || proRes ? platform::MovieAudioCodec::linearPCM : platform::MovieAudioCodec::aac;
    audio.bitRate = plan.audioBitRate;
    audio.sampleRate = 48'000;
    audio.channels = 2;
    settings.audio = audio;
    settings.movieFragmentInterval = MediaTime{1200, 600};  // 2 s
    settings.beforeVideoEncode = services_.beforeVideoEncodeForTesting;
    if (!MovieWriter::isValid(settings)) {
        return std::unexpected(unsupportedConfiguration());
    }

    auto writer = std::make_shared<MovieWriter>(path, settings);
    std::uint64_t serial = 0;
    const bool pushes = plan.processed && plan.matchPreview;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (state_->writer) {
            return std::unexpected(failedToStart());
        }
        state_->resetRecording();
        state_->writer = writer;
        state_->url = path;
        if (plan.processed) {
            state_->processedSize = plan.outputSize;
        }
        state_->pushesProcessed = pushes;
        state_->decimator = plan.decimator;
        serial = ++state_->recordingSerial;
    }
    current_.store(writer);

    // Opening creates the file and the encoders, which takes long: never on
    // the caller's (the main) thread. A finish asked for meanwhile queues
    // behind it.
    auto open = [target = std::weak_ptr<PushTarget>(self_), writer, serial,
                 openFailed = std::move(openFailed)]() mutable {
        const auto started = writer->startWriting();
        if (started && writer->status() == platform::MovieWriterStatus::writing) {
            // Samples are re-timed onto the movie's timeline before they go in.
            (void)writer->startSession(MediaTime::zero());
        }
        if (const std::shared_ptr<PushTarget> held = target.lock()) {
            std::unique_lock<std::mutex> gate(held->lock);
            if (held->writer != nullptr) {
                held->writer->opened(writer, serial, openFailed);
            }
        }
    };
    if (services_.finishQueue) {
        services_.finishQueue->async(std::move(open));
    } else {
        open();
    }

    if (plan.processed && services_.bus != nullptr) {
        ProcessedFrameTap tap;
        tap.consumer = ProcessedFrameConsumer::recording;
        tap.width = plan.outputSize.width();
        tap.height = plan.outputSize.height();
        tap.minimumInterval = 0;
        tap.includesGeneratedFrames = pushes;
        ProcessedFrameBus::Handler handler;
        if (pushes) {
            handler = [target = std::weak_ptr<PushTarget>(self_)](const ProcessedFrame& frame) {
                if (const std::shared_ptr<PushTarget> held = target.lock()) {
                    std::lock_guard<std::mutex> gate(held->lock);
                    if (held->writer != nullptr) {
                        held->writer->appendPushed(frame);
                    }
                }
            };
        }
        services_.bus->registerTap(tap, std::move(handler));
        bool finishedMeanwhile = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            finishedMeanwhile = state_->recordingSerial == serial && !state_->writer;
        }
        if (finishedMeanwhile) {
            // The finish ran before the tap existed and could not remove it.
            services_.bus->unregister(ProcessedFrameConsumer::recording);
        }
    }
    return {};
}

void FourKRecordingWriter::opened(const std::shared_ptr<MovieWriter>& writer, std::uint64_t serial,
                                  FinishCompletion& openFailed) {
    if (writer->status() == platform::MovieWriterStatus::writing) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (state_->recordingSerial == serial && state_->writer == writer) {
                state_->open = true;
            }
        }
        const QString encoder = writer->statistics().videoEncoderName;
        log(QStringLiteral("I"), QStringLiteral("[Recording] video encoder=") +
                                     (encoder.isEmpty() ? QStringLiteral("unknown") : encoder));
        return;
    }
    FourKRecordingFinish result;
    bool processed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (state_->recordingSerial != serial || state_->writer != writer) {
            return;  // a finish took the writer: its completion reports the failure
        }
        processed = state_->processedSize.has_value();
        result = detachLocked();
    }
    if (processed && services_.bus != nullptr) {
        services_.bus->unregister(ProcessedFrameConsumer::recording);
    }
    const MovieWriterError error = writer->error().value_or(MovieWriterError::writeFailed);
    result.error = error == MovieWriterError::invalidSettings ? unsupportedConfiguration()
                                                                : writerError(*writer, error);
    log(QStringLiteral("E"), QStringLiteral("[4K Recording] writer failed to open: ") + result.error->description);
    if (openFailed) {
        openFailed(std::move(result));
    }
}

FourKRecordingFinish FourKRecordingWriter::detachLocked() {
    State& s = *state_;
    FourKRecordingFinish result;
    result.url = s.url;
    result.videoAccepted = s.videoAccepted;
    result.videoBackpressureDrops = s.videoBackpressureDrops;
    result.audioAccepted = s.audioAccepted;
    result.audioBackpressureDrops = s.audioBackpressureDrops;
    result.processedFrames = s.processedFrames;
    result.processedFallbacks = s.processedFallbacks;
    result.generatedFrames = s.generatedFrames;
    result.nonMonotonicDrops = s.nonMonotonicDrops;
    s.resetRecording();
    current_.store(nullptr);
    return result;
}

void FourKRecordingWriter::appendPushed(const ProcessedFrame& frame) {
    if (!frame.presentationTime.isValid()) {
        return;
    }
    const std::optional<SampleBuffer> sample =
        makeReadySampleBuffer(frame.pixelBuffer, frame.presentationTime, frame.duration);
    if (!sample) {
        return;
    }
    append(*sample, true, std::nullopt, frame);
}

FourKRecordingWriter::AppendResult FourKRecordingWriter::append(const SampleBuffer& sample, bool isVideo,
                                                                std::optional<std::uint64_t> sourceGeneration,
                                                                const std::optional<ProcessedFrame>& processedFrame) {
    if (!isVideo) {
        return appendAudio(sample, sourceGeneration);
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (const std::optional<AppendResult> refused = state_->refusal(sourceGeneration)) {
        return *refused;
    }
    return appendVideo(sample, !sourceGeneration.has_value(), processedFrame);
}

// Under the lock, with a writer that takes samples: decides and queues; the
// movie writer converts and encodes on its own thread.
FourKRecordingWriter::AppendResult FourKRecordingWriter::appendVideo(
    const SampleBuffer& sample, bool captureSample, const std::optional<ProcessedFrame>& processedFrame) {
    State& s = *state_;
    MovieWriter& writer = *s.writer;
    const bool pushed = processedFrame.has_value();
    // The bus's latest recording frame when it is fresh enough to stand for
    // the current picture; one to be written must also not be stamped ahead.
    const auto freshProcessedFrame = [&](bool toWrite) -> std::optional<ProcessedFrame> {
        if (services_.bus == nullptr || !services_.now) {
            return std::nullopt;
        }
        const double now = services_.now();
        std::optional<ProcessedFrame> latest = services_.bus->latestFrame(ProcessedFrameConsumer::recording);
        if (!latest || now - latest->producedAt > freshFrameSeconds ||
            (toWrite && latest->producedAt - now > futureToleranceSeconds)) {
            return std::nullopt;
        }
        return latest;
    };

    const MediaTime pts = sample.presentationTime;
    // While the bus pushes fresh frames they stand for the capture; the
    // capture sample is left out without a count.
    const bool standsInForPushed =
        captureSample && !pushed && s.pushesProcessed && freshProcessedFrame(false).has_value();
    if (!s.started) {
        // Only a sample that is written fixes the movie's zero: a later,
        // earlier-stamped pushed frame would otherwise fall before it.
        if (!pts.isValid() || standsInForPushed) {
            return AppendResult::handled;
        }
        s.startPTS = pts;
        s.started = true;
    }
    if (standsInForPushed) {
        return AppendResult::handled;
    }
    if (pts.isValid() && s.lastVideoPTS.isValid() && pts <= s.lastVideoPTS) {
        ++s.nonMonotonicDrops;
        return AppendResult::handled;
    }
    if ((captureSample || pushed) && s.decimator && s.startPTS.isValid()) {
        const double seconds =
            pts.isValid() ? (pts - s.startPTS).seconds() : std::numeric_limits<double>::quiet_NaN();
        if (!s.decimator->shouldKeep(seconds)) {
            return AppendResult::handled;
        }
    }

    SampleBuffer chosen = sample;
    bool styled = false;
    if (pushed) {
        ++s.processedFrames;
        if (processedFrame->generated) {
            ++s.generatedFrames;
        }
        styled = processedFrame->includesColorStyle;
    } else if (captureSample && s.pushesProcessed) {
        ++s.processedFallbacks;
    } else if (captureSample && s.processedSize) {
        std::optional<SampleBuffer> substitute;
        const std::optional<ProcessedFrame> latest = freshProcessedFrame(true);
        if (latest && latest->pixelBuffer && latest->pixelBuffer->size() == *s.processedSize && pts.isValid()) {
            substitute = makeReadySampleBuffer(latest->pixelBuffer, pts, sample.duration);
        }
        if (substitute) {
            chosen = *substitute;
            ++s.processedFrames;
            styled = latest->includesColorStyle;
        } else {
            ++s.processedFallbacks;
        }
    }

    // Re-timed onto the movie's timeline; a time that cannot be re-timed
    // goes as it is and the writer judges it.
    const MediaTime written = pts.isValid() && s.startPTS.isValid() ? pts - s.startPTS : pts;
    if (written.isValid() && written < MediaTime::zero()) {
        // Before the movie's zero: the writer would leave it out silently.
        ++s.nonMonotonicDrops;
        return AppendResult::handled;
    }
    chosen.presentationTime = written;

    if (!writer.isReadyForMoreMediaData(platform::MediaType::video)) {
        ++s.videoBackpressureDrops;
        return AppendResult::handled;
    }
    if (const auto appended = writer.appendVideo(chosen); appended) {
        ++s.videoAccepted;
        if (pts.isValid()) {
            s.lastVideoPTS = pts;
        }
        if (services_.recordLook) {
            services_.recordLook(written.seconds(), styled);
        }
    } else if (appended.error() == MovieWriterError::notReady) {
        ++s.videoBackpressureDrops;  // the queue filled since the question
    } else if (appended.error() == MovieWriterError::outOfOrder) {
        // Distinct capture times that meet on the writer's clock.
        ++s.nonMonotonicDrops;
    } else if (!s.videoFailureLogged) {
        s.videoFailureLogged = true;
        const QString description = writer.errorDescription();
        log(QStringLiteral("E"), QStringLiteral("[4K Recording] append failed: ") +
                                     (description.isEmpty() ? QStringLiteral("unknown") : description));
    }
    return AppendResult::handled;
}

FourKRecordingWriter::AppendResult FourKRecordingWriter::appendAudio(const SampleBuffer& sample,
                                                                     std::optional<std::uint64_t> sourceGeneration) {
    std::uint64_t serial = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (const std::optional<AppendResult> refused = state_->refusal(sourceGeneration)) {
            return *refused;
        }
        // Audio before the first video frame is not part of the movie.
        if (!state_->started || !sample.presentationTime.isValid()) {
            return AppendResult::handled;
        }
        serial = state_->recordingSerial;
    }

    // The recording audio settings shape the sound outside the lock: the
    // processing depends on the sample and the settings alone.
    const AudioDSPSnapshot snapshot = services_.audioDSPSnapshot ? services_.audioDSPSnapshot() : AudioDSPSnapshot{};
    SampleBuffer chosen = sample;
    if (!audioDSP::isNeutral(snapshot)) {
        if (std::optional<SampleBuffer> processed = audioDSP::applyRecordingAudioDSP(sample, snapshot)) {
            chosen = std::move(*processed);
        }
    }

    std::optional<QString> originLine;
    bool failed = false;
    QString failure;
    {
        std::lock_guard<std::mutex> guard(lock_);
        State& s = *state_;
        if (s.recordingSerial != serial || s.refusal(sourceGeneration)) {
            return AppendResult::handled;  // the recording ended or paused meanwhile
        }
        MovieWriter& writer = *s.writer;
        if (!s.audioOrigin.isValid()) {
            s.audioOrigin = chosen.presentationTime;
            originLine = QString::asprintf("[4K Recording] normalized A/V PTS origins video=%.3fs audio=%.3fs",
                                           s.startPTS.seconds(), s.audioOrigin.seconds());
        }
        MediaTime origin = s.audioOrigin;
        if (snapshot.applySyncOffsetToRecording && std::abs(snapshot.syncOffsetMs) >= 1) {
            // A positive offset moves the sound later.
            const MediaTime shift = MediaTime::fromSeconds(snapshot.syncOffsetMs / 1000.0, 1000);
            if (shift.isValid()) {
                origin = origin - shift;
            }
        }
        // The movie writer places the sound at this time: silence in a gap
        // (a pause, a lost buffer), overlaps and sound before zero cut off.
        chosen.presentationTime = chosen.presentationTime - origin;
        if (!chosen.presentationTime.isValid() || chosen.audioFrameCount() <= 0) {
            return AppendResult::handled;  // no sound to place
        }
        if (!writer.isReadyForMoreMediaData(platform::MediaType::audio)) {
            ++s.audioBackpressureDrops;
        } else if (const auto appended = writer.appendAudio(chosen); appended) {
            ++s.audioAccepted;
        } else if (appended.error() == MovieWriterError::notReady) {
            ++s.audioBackpressureDrops;
        } else if (!s.audioFailureLogged) {
            s.audioFailureLogged = true;
            failed = true;
            failure = writer.errorDescription();
        }
    }
    if (originLine) {
        log(QStringLiteral("I"), *originLine);
    }
    if (failed) {
        log(QStringLiteral("E"), QStringLiteral("[4K Recording] append failed: ") +
                                     (failure.isEmpty() ? QStringLiteral("unknown") : failure));
    }
    return AppendResult::handled;
}

void FourKRecordingWriter::setExternalSourceGeneration(std::optional<std::uint64_t> generation) {
    std::lock_guard<std::mutex> guard(lock_);
    state_->externalSourceGeneration = generation;
}

bool FourKRecordingWriter::hasWriter() const {
    std::lock_guard<std::mutex> guard(lock_);
    return state_->writer != nullptr;
}

std::optional<QString> FourKRecordingWriter::url() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!state_->writer) {
        return std::nullopt;
    }
    return state_->url;
}

std::int64_t FourKRecordingWriter::bytesWritten() const {
    const std::shared_ptr<MovieWriter> writer = current_.load();
    return writer ? writer->statistics().bytesWritten : 0;
}

bool FourKRecordingWriter::isReadyForMoreMediaData(bool isVideo) const {
    const std::shared_ptr<MovieWriter> writer = current_.load();
    return writer && writer->status() == platform::MovieWriterStatus::writing &&
           writer->isReadyForMoreMediaData(isVideo ? platform::MediaType::video : platform::MediaType::audio);
}

std::optional<bool> FourKRecordingWriter::togglePause() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!state_->writer) {
        return std::nullopt;
    }
    state_->paused = !state_->paused;
    return state_->paused;
}

bool FourKRecordingWriter::finish(FinishCompletion completion) {
    std::shared_ptr<MovieWriter> writer;
    FourKRecordingFinish result;
    std::optional<RecordingFrameDecimator> decimator;
    bool processed = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!state_->writer) {
            return false;
        }
        writer = state_->writer;
        decimator = state_->decimator;
        processed = state_->processedSize.has_value();
        result = detachLocked();
    }

    if (decimator) {
        log(QStringLiteral("I"), QStringLiteral("[Recording] frame-rate limit kept=") +
                                     QString::number(decimator->kept) + QStringLiteral(" dropped=") +
                                     QString::number(decimator->dropped));
    }
    if (processed) {
        if (services_.bus != nullptr) {
            services_.bus->unregister(ProcessedFrameConsumer::recording);
        }
        log(QStringLiteral("I"), QStringLiteral("[Recording] processed frames=") +
                                     QString::number(result.processedFrames) + QStringLiteral(" generated=") +
                                     QString::number(result.generatedFrames) + QStringLiteral(" raw fallbacks=") +
                                     QString::number(result.processedFallbacks) +
                                     QStringLiteral(" non-monotonic drops=") +
                                     QString::number(result.nonMonotonicDrops));
    }

    // Queued behind the opening, so the writer has opened (or failed to) here.
    auto work = [writer, result, completion = std::move(completion)]() mutable {
        const auto finished = writer->finishWriting();
        result.completed = finished.has_value() && writer->status() == platform::MovieWriterStatus::completed;
        if (!result.completed) {
            const MovieWriterError error =
                writer->error().value_or(finished ? MovieWriterError::writeFailed : finished.error());
            result.error = error == MovieWriterError::invalidSettings ? unsupportedConfiguration()
                                                                        : writerError(*writer, error);
        }
        if (completion) {
            completion(std::move(result));
        }
    };
    if (services_.finishQueue) {
        services_.finishQueue->async(std::move(work));
    } else {
        work();
    }
    return true;
}

}  // namespace framewell
