// Replay ring control: start with bounded retries, rotation, stop, the
// studio's reservation and the samples' way into the ring.

#include "capture/engine/EngineReplayBuffer.h"

#include "app/FileLogger.h"
#include "app/LogRedaction.h"
#include "capture/recording/MovieReplayRingWriter.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"
#include "platform/MainThread.h"

#include <QChar>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <chrono>
#include <utility>

namespace framewell {

namespace {

const QString replayCategory = QStringLiteral("Replay");

// Bit rate of the ring by the pixel count of what the device delivers.
struct ReplayBitRateStep {
    qint64 minimumPixels;
    int bitsPerSecond;
};
constexpr std::array<ReplayBitRateStep, 4> replayBitRateSteps{{
    {3840LL * 2160, 32'000'000},
    {2560LL * 1440, 16'000'000},
    {1920LL * 1080, 8'000'000},
    {0, 3'000'000},
}};

// Enhancement output smaller than this on either side is not a real render
// size yet.
constexpr int minimumEnhancedSide = 16;

}  // namespace

EngineReplayBuffer::EngineReplayBuffer(Host host)
    : host_(std::move(host)), ring_(std::make_unique<ReplayRing>(lock_, ringSources())) {
    pushTarget_->buffer = this;
}

EngineReplayBuffer::~EngineReplayBuffer() {
    // The bus's push handler may be running: wait for it, and let later
    // pushes find no buffer.
    std::lock_guard guard(pushTarget_->lock);
    pushTarget_->buffer = nullptr;
}

void EngineReplayBuffer::logInfo(const QString& message) const {
    host_.logger->log(QStringLiteral("I"), replayCategory, message);
}

void EngineReplayBuffer::logWarning(const QString& message) const {
    host_.logger->log(QStringLiteral("W"), replayCategory, message);
}

void EngineReplayBuffer::logError(const QString& message) const {
    logError(replayCategory, message);
}

void EngineReplayBuffer::logError(const QString& category, const QString& message) const {
    host_.logger->log(QStringLiteral("E"), category, message);
}

void EngineReplayBuffer::setRingWriter(std::shared_ptr<ReplayRingWriter> writer) {
    ringWriter_ = std::move(writer);
}

int EngineReplayBuffer::bitRate(QSize sourceSize) {
    const qint64 pixels = qint64{sourceSize.width()} * sourceSize.height();
    for (const ReplayBitRateStep& step : replayBitRateSteps) {
        if (pixels >= step.minimumPixels) {
            return step.bitsPerSecond;
        }
    }
    return replayBitRateSteps.back().bitsPerSecond;
}

QString EngineReplayBuffer::qualityText() const {
    const QSize source = host_.sourceSize();
    return QString::number(source.width()) + QChar(0x00D7) + QString::number(source.height()) +
           QStringLiteral(" ") + QChar(0x00B7) + QStringLiteral(" ") +
           QString::number(bitRate(source) / 1'000'000) + QStringLiteral("Mbps");
}

QString EngineReplayBuffer::cacheDirectory() const {
    // On disk, not in the runtime folder: that is a small RAM-backed file
    // system, and a long ring at a high bit rate is hundreds of megabytes.
    return host_.cacheFolder() + QStringLiteral("/Replay");
}

std::expected<QString, platform::FileError> EngineReplayBuffer::workingDirectory() const {
    // The "Replay" folder is made private and checked (a real folder of this
    // user, no symlink) before this run's locked folder is made inside it, so
    // another user cannot redirect the segments and a second copy of the
    // application never clears them while this one runs.
    return run_->path(cacheDirectory());
}

ReplayRing::Sources EngineReplayBuffer::ringSources() {
    ReplayRing::Sources sources;
    sources.latestProcessedFrame = [this] {
        return host_.processedFrameBus->latestFrame(ProcessedFrameConsumer::replay);
    };
    sources.now = [this] { return host_.now(); };
    sources.lookSelection = [] { return LUTOutputSnapshotStore::shared().selection(); };
    sources.audioSettings = [this] { return host_.audioSettings(); };
    sources.firstFrameWritten = [this] { host_.post([this] { publish(isReady_, true); }); };
    sources.logError = [this](const QString& message) { logError(message); };
    return sources;
}

void EngineReplayBuffer::start() {
    platform::assertMainThread();
    // A start asked for anew gets its full set of retries.
    startRetry_.cancel();
    startRetry_ = {};
    startFailures_ = 0;
    beginStart();
}

ReplayWriterStart EngineReplayBuffer::makeWriterStart(std::uint64_t generation, const QString& folder, QSize target,
                                                      QSize source, bool useProcessed, bool matchPreview) const {
    ReplayWriterStart request;
    request.generation = generation;
    request.workingFolder = folder;
    request.segmentPath = folder + QStringLiteral("/segment-") + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                          QStringLiteral(".mov");
    request.codec = host_.usesHEVC() ? ReplayCodec::hevc : ReplayCodec::h264;
    request.width = target.width();
    request.height = target.height();
    // The encoder's budget follows what the device delivers, not the ring's size.
    request.bitRate = bitRate(source);
    request.useProcessed = useProcessed;
    request.matchPreview = matchPreview;
    return request;
}

void EngineReplayBuffer::beginStart() {
    platform::assertMainThread();
    const CaptureEngineSettings& settings = host_.settings();
    if (host_.isStudioProgramActive() || !settings.isReplayEnabled || !host_.isRunning()) {
        return;
    }
    rotationTimer_.cancel();
    rotationTimer_ = {};

    const QSize source = host_.sourceSize();
    QSize target = source;
    bool useProcessed = false;
    bool matchPreview = false;
    if (!host_.isExternalVideoSourceActive() && settings.outputFrameSource != OutputFrameSource::raw) {
        useProcessed = true;
        if (settings.outputFrameSource == OutputFrameSource::matchPreview) {
            matchPreview = true;
            const std::optional<QSize> previewSize = host_.enhancedOutputExtent();
            if (previewSize && previewSize->width() >= minimumEnhancedSide &&
                previewSize->height() >= minimumEnhancedSide) {
                target = *previewSize;
            }
        }
    }
    useProcessedOnMain_ = useProcessed;
    matchPreviewOnMain_ = matchPreview;
    targetWidthOnMain_ = target.width();
    targetHeightOnMain_ = target.height();

    std::uint64_t generation = 0;
    {
        std::lock_guard lock(lock_);
        if (studioOutputReserved_) {
            return;
        }
        generation = ++generation_;
    }

    const auto folder = workingDirectory();
    if (!folder) {
        platform::FileError redacted = folder.error();
        redacted.path = QFileInfo(redacted.path).fileName();
        logError(QStringLiteral("[Replay] working folder unavailable: ") + redacted.describe());
        handleWriterStartFailure(generation);
        return;
    }
    // The ring writes continuously: it needs the room a recording needs.
    if (const std::optional<QString> refusal = host_.diskSpaceRefusal()) {
        logError(QStringLiteral("[Replay] not started: too little free disk space"));
        handleWriterStartFailure(generation);
        return;
    }
    if (!ringWriter_) {
        ringWriter_ = std::make_shared<MovieReplayRingWriter>();
    }
    ReplayWriterStart request = makeWriterStart(generation, *folder, target, source, useProcessed, matchPreview);
    // The utility queue is drained before the engine (and this buffer) goes away.
    host_.utilityQueue->async([this, request = std::move(request), writers = ringWriter_]() mutable {
        runWriterStart(std::move(request), std::move(writers));
    });
}

void EngineReplayBuffer::runWriterStart(ReplayWriterStart request, std::shared_ptr<ReplayRingWriter> writers) {
    // A stop, a newer start or the studio's reservation since the request
    // wins: nothing is built for a stale generation.
    std::unique_ptr<ReplaySegmentWriter> previous;
    {
        std::lock_guard lock(lock_);
        if (request.generation != generation_ || studioOutputReserved_) {
            return;
        }
        previous = ring_->resetLocked();
        fileURL_.reset();
    }
    disposeWriter(std::move(previous));

    auto made = writers->makeSegmentWriter(request);
    if (!made) {
        logWriterStartFailure(made.error(), false);
        const std::uint64_t generation = request.generation;
        host_.post([this, generation] { handleWriterStartFailure(generation); });
        return;
    }
    std::unique_ptr<ReplaySegmentWriter> writer = std::move(*made);
    {
        std::lock_guard lock(lock_);
        if (request.generation == generation_ && !studioOutputReserved_) {
            previous = installWriterLocked(request, std::move(writer));
        }
    }
    if (writer) {
        // Superseded while it was being built.
        disposeWriter(std::move(writer));
        return;
    }
    disposeWriter(std::move(previous));
    registerTap(request);
    const std::uint64_t generation = request.generation;
    host_.post([this, generation] { confirmWriterStarted(generation); });
    logInfo(QStringLiteral("[macOS] Replay buffer started: %1x%2 processed=%3 matchPreview=%4")
                .arg(request.width)
                .arg(request.height)
                .arg(request.useProcessed ? 1 : 0)
                .arg(request.matchPreview ? 1 : 0));
}

std::unique_ptr<ReplaySegmentWriter> EngineReplayBuffer::installWriterLocked(
    const ReplayWriterStart& request, std::unique_ptr<ReplaySegmentWriter> writer) {
    fileURL_ = writer->path();
    const std::optional<QSize> processedSize =
        request.useProcessed ? std::optional<QSize>(QSize(request.width, request.height)) : std::nullopt;
    return ring_->installLocked(std::move(writer), {processedSize, request.matchPreview});
}

void EngineReplayBuffer::logWriterStartFailure(const ReplayWriterStartFailure& failure, bool rotation) {
    using Kind = ReplayWriterStartFailure::Kind;
    if (rotation) {
        if (failure.kind == Kind::notWriting) {
            logInfo(QStringLiteral("[macOS] Replay rotation: new writer start failed"));
            return;
        }
        logInfo(QStringLiteral("[macOS] Replay rotation failed: ") + logText(failure.description));
        logError(QStringLiteral("Replay rotation failed | ") + logText(failure.description));
        return;
    }
    logInfo(QStringLiteral("[macOS] Replay buffer start failed: ") + logText(failure.description));
    if (failure.kind == Kind::creationFailed) {
        logError(QStringLiteral("Replay buffer start failed | ") + logText(failure.description));
    }
}

void EngineReplayBuffer::handleWriterStartFailure(std::uint64_t generation) {
    platform::assertMainThread();
    {
        std::lock_guard lock(lock_);
        if (generation != generation_) {
            return;  // a newer start or a stop owns the ring now
        }
    }
    // The ring holds no writer: it must not look as if it buffered.
    rotationTimer_.cancel();
    rotationTimer_ = {};
    publishStopped();
    if (startFailures_ >= maxStartRetries) {
        logError(QStringLiteral("[Replay] writer start failed generation=") + QString::number(generation) +
                 QStringLiteral("; giving up after ") + QString::number(startFailures_ + 1) +
                 QStringLiteral(" attempts"));
        return;
    }
    ++startFailures_;
    // 1 s, 2 s, 4 s: a busy encoder or a full disk gets time to recover.
    const double delay = double(1 << (startFailures_ - 1));
    logWarning(QStringLiteral("[Replay] writer start failed generation=") + QString::number(generation) +
               QStringLiteral("; retry ") + QString::number(startFailures_) + QLatin1Char('/') +
               QString::number(maxStartRetries) + QStringLiteral(" in ") + QString::number(delay) +
               QLatin1Char('s'));
    startRetry_ = host_.postAfter(delay, [this] { beginStart(); });
}

void EngineReplayBuffer::publishStopped() {
    if (isBuffering_ || isReady_) {
        isBuffering_ = false;
        isReady_ = false;
        host_.changed();
    }
}

void EngineReplayBuffer::confirmWriterStarted(std::uint64_t generation) {
    platform::assertMainThread();
    bool current = false;
    bool reserved = false;
    {
        std::lock_guard lock(lock_);
        current = generation == generation_;
        reserved = studioOutputReserved_;
    }
    if (!current) {
        // A newer start or a stop came after this writer; that one decides,
        // and stopping here would cancel the newer start.
        return;
    }
    if (reserved || !host_.settings().isReplayEnabled || !host_.isRunning()) {
        stop();
        return;
    }
    startFailures_ = 0;
    isReady_ = false;
    isBuffering_ = true;
    host_.changed();
    rotationTimer_.cancel();
    // Cancelled by the stop and when the buffer goes, so `this` outlives it.
    rotationTimer_ = host_.mainScheduler->repeat(
        std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(rotationSeconds)),
        [this, alive = std::weak_ptr<int>(alive_)] {
            if (!alive.expired()) {
                rotationTick();
            }
        });
}

void EngineReplayBuffer::rotationTick() {
    platform::assertMainThread();
    if (!host_.settings().isReplayEnabled || !host_.isRunning()) {
        return;
    }
    const auto folder = workingDirectory();
    if (!folder) {
        logError(QStringLiteral("Replay rotation failed | ") + logText(folder.error().describe()));
        return;
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(lock_);
        generation = generation_;
    }
    if (!ringWriter_) {
        ringWriter_ = std::make_shared<MovieReplayRingWriter>();
    }
    ReplayWriterStart request =
        makeWriterStart(generation, *folder, QSize(targetWidthOnMain_, targetHeightOnMain_), host_.sourceSize(),
                        useProcessedOnMain_, matchPreviewOnMain_);
    host_.utilityQueue->async([this, request = std::move(request), writers = ringWriter_]() mutable {
        rotateWriter(std::move(request), std::move(writers));
    });
}

void EngineReplayBuffer::rotateWriter(ReplayWriterStart request, std::shared_ptr<ReplayRingWriter> writers) {
    auto made = writers->makeSegmentWriter(request);
    if (!made) {
        // The current segment stays and keeps growing until the next tick.
        logWriterStartFailure(made.error(), true);
        return;
    }
    std::unique_ptr<ReplaySegmentWriter> writer = std::move(*made);
    std::unique_ptr<ReplaySegmentWriter> previous;
    {
        std::lock_guard lock(lock_);
        if (request.generation == generation_) {
            previous = installWriterLocked(request, std::move(writer));
        }
    }
    if (writer) {
        disposeWriter(std::move(writer));
        return;
    }
    host_.post([this] { publish(isReady_, false); });
    disposeWriter(std::move(previous));
}

void EngineReplayBuffer::disposeWriter(std::unique_ptr<ReplaySegmentWriter> writer) {
    if (!writer) {
        return;
    }
    std::shared_ptr<ReplaySegmentWriter> shared(std::move(writer));
    auto dispose = [shared] {
        shared->finish();
        QFile::remove(shared->path());
    };
    if (host_.utilityQueue->isCurrent()) {
        dispose();
    } else {
        host_.utilityQueue->async(std::move(dispose));
    }
}

void EngineReplayBuffer::registerTap(const ReplayWriterStart& request) {
    ProcessedFrameBus& bus = *host_.processedFrameBus;
    if (!request.useProcessed) {
        bus.unregister(ProcessedFrameConsumer::replay);
        return;
    }
    const ProcessedFrameTap tap{ProcessedFrameConsumer::replay, request.width, request.height, 0.0,
                                request.matchPreview};
    if (!request.matchPreview) {
        bus.registerTap(tap);
        return;
    }
    bus.registerTap(tap, [target = std::weak_ptr<PushTarget>(pushTarget_)](const ProcessedFrame& frame) {
        const std::shared_ptr<PushTarget> held = target.lock();
        if (!held) {
            return;
        }
        std::lock_guard guard(held->lock);
        if (held->buffer) {
            held->buffer->pushProcessedFrame(frame);
        }
    });
}

void EngineReplayBuffer::pushProcessedFrame(const ProcessedFrame& frame) {
    if (!frame.presentationTime.isValid()) {
        return;
    }
    if (std::optional<platform::SampleBuffer> sample =
            makeReadySampleBuffer(frame.pixelBuffer, frame.presentationTime, frame.duration)) {
        append(*sample, true, std::nullopt, frame);
    }
}

void EngineReplayBuffer::append(const platform::SampleBuffer& sample, bool isVideo,
                                std::optional<std::uint64_t> externalGeneration,
                                const std::optional<ProcessedFrame>& processedFrame) {
    ring_->append(sample, isVideo, externalGeneration, processedFrame);
}

void EngineReplayBuffer::setExternalSourceGeneration(std::optional<std::uint64_t> generation) {
    std::lock_guard lock(lock_);
    ring_->setExternalSourceGenerationLocked(generation);
}

void EngineReplayBuffer::stop() {
    platform::assertMainThread();
    rotationTimer_.cancel();
    rotationTimer_ = {};
    startRetry_.cancel();
    startRetry_ = {};
    publishStopped();
    std::unique_ptr<ReplaySegmentWriter> previous;
    bool hadProcessedTap = false;
    {
        std::lock_guard lock(lock_);
        ++generation_;
        hadProcessedTap = ring_->layoutLocked().processedSize.has_value();
        previous = ring_->resetLocked();
        fileURL_.reset();
    }
    if (hadProcessedTap) {
        host_.processedFrameBus->unregister(ProcessedFrameConsumer::replay);
    }
    disposeWriter(std::move(previous));
}

// ---- Studio reservation ----

bool EngineReplayBuffer::reserveForStudio(const QUuid& owner) {
    std::lock_guard lock(lock_);
    if (studioOutputReserved_ || fileURL_) {
        return false;
    }
    studioOutputReserved_ = true;
    studioOutputOwner_ = owner;
    ++generation_;  // a replay step still pending finds itself stale
    return true;
}

bool EngineReplayBuffer::releaseStudio(const QUuid& owner) {
    std::lock_guard lock(lock_);
    if (studioOutputOwner_ != owner) {
        return false;
    }
    studioOutputReserved_ = false;
    studioOutputOwner_.reset();
    return true;
}

bool EngineReplayBuffer::isStudioOwner(const QUuid& owner) {
    std::lock_guard lock(lock_);
    return studioOutputOwner_ == owner;
}

}  // namespace framewell
