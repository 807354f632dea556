// The engine's side of recording: the recorder and the recording
// lifecycle it owns and the narrow views they get of it, the recording
// façade that forwards to them, and the folder and staging checks a
// start answers from.

#include "capture/engine/PreviewSessionStore.h"

#include "app/LogRedaction.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/engine/EngineRecordingLifecycle.h"
#include "capture/engine/RecordingPaths.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTimeZone>
#include <QUuid>

#include <utility>

namespace framewell {

std::unique_ptr<EngineRecorder> PreviewSessionStore::makeRecorder() {
    EngineRecorder::Host host;
    host.mainScheduler = &mainScheduler_;
    host.logger = &logger_;
    host.processedFrameBus = services_.processedFrameBus;
    host.engineAlive = lifetimeToken_;
    host.audioSettings = [this] {
        std::lock_guard guard(audioDSPLock_);
        return audioDSPSnapshot_;
    };
    host.movieFileRecordingRuns = [this] { return recording_->movieFileRecordingRuns(); };
    host.movieFileRecordedSeconds = [this]() -> std::optional<double> {
        const std::shared_ptr<RecordingPaths> paths = recordingPathsForAnyThread();
        return paths ? paths->movieFileRecordedSeconds() : std::nullopt;
    };
    host.settings = [this]() -> const CaptureEngineSettings& { return settings_; };
    host.verifiedFourK = [this] { return usesFourKRecordingWriter(); };
    host.verifiedFPS = [this] { return resolution4K_->verifiedFPS(); };
    host.measuredFPS = [this] { return measuredFPS_; };
    host.previewOutput = [this] {
        std::lock_guard guard(outputLookLock_);
        return EngineRecorder::PreviewOutput{enhancementOutputState_.isEnabled, enhancementOutputState_.outputExtent,
                                             enhancementOutputState_.frameGenerationBlends};
    };
    host.lateVideoFramesDiscarded = [this] {
        return graph_.videoDataOutput ? std::optional<std::uint64_t>(graph_.videoDataOutput->lateVideoFramesDiscarded())
                                : std::nullopt;
    };
    host.publishActiveOutput = [this](const FourKRecordingPlan* plan) { recording_->publishActiveOutput(plan); };
    host.beginGeneration = [this](const QString& staging, const QString& publication, const LUTOutputRecipe& recipe) {
        return recording_->beginGeneration(staging, publication, recipe);
    };
    host.markRecordingStarted = [this] { recording_->markStarted(); };
    host.writerFinished = [this](std::uint64_t generation, const FourKRecordingFinish& finish) {
        handleFourKWriterFinished(generation, finish);
    };
    host.countingSince = [this] { return recording_->countingSince(); };
    host.publishDuration = [this](double seconds) { recording_->publishDuration(seconds); };
    host.publishFileSize = [this](std::int64_t bytes) { recording_->publishFileSize(bytes); };
    host.movieFileRecordedSize = [this] { return recordingPaths().movieFileRecordedSize(); };
    return std::make_unique<EngineRecorder>(std::move(host));
}

std::unique_ptr<EngineRecordingLifecycle> PreviewSessionStore::makeRecordingLifecycle() {
    EngineRecordingLifecycle::Host host;
    host.mainScheduler = &mainScheduler_;
    host.logger = &logger_;
    host.l10n = &l10n_;
    host.notifications = &notifications_;
    host.utilityQueue = utilityQueue_;
    host.engineAlive = lifetimeToken_;
    host.recorder = recorder_.get();
    host.changed = [this] { emit changed(); };
    host.setLastError = [this](const QString& error) { setLastError(error); };
    host.recordingPaths = [this]() -> RecordingPaths& { return recordingPaths(); };
    host.hasMovieOutput = [this] { return graph_.movieOutput != nullptr; };
    host.recordStage = [this](const QString& stage) { captureDiagnostics_->recordStage(stage); };
    host.sourceResolution = [this] { return actualResolution_; };
    host.captureState = [this] {
        EngineRecordingLifecycle::CaptureState state;
        if (graph_.videoInput && graph_.videoInput->device()) {
            const std::shared_ptr<platform::CaptureDevice>& device = graph_.videoInput->device();
            if (const std::optional<platform::CaptureFormatDescription> active = device->activeFormat()) {
                state.format = QString::number(active->width) + QLatin1Char('x') + QString::number(active->height);
            }
            state.deviceConnected = device->isConnected();
        }
        const std::shared_ptr<platform::CaptureSession> current = session();
        state.sessionRunning = current && current->isRunning();
        return state;
    };
    // The finaliser is made in the constructor's body, after this.
    host.finalizeOutput = [this](const QString& raw, const std::optional<QString>& destination,
                                 const LUTOutputRecipe& recipe, OutputFinalizer::Completion completion) {
        outputFinalizer_->finalizeOutput(raw, destination, recipe, std::move(completion));
    };
    host.listRecentOutput = [this](const QString& url, bool removeExisting) {
        pushRecentRecordingURL(url, removeExisting);
    };
    host.publishLatestOutput = [this](const QString& url) { publish(lastRecordingURL_, std::optional<QString>(url)); };
    return std::make_unique<EngineRecordingLifecycle>(std::move(host));
}

// ---- Published recording state ----

bool PreviewSessionStore::isRecording() const {
    return recording_->isRecording();
}

bool PreviewSessionStore::isFinalizingRecording() const {
    return recording_->isFinalizing();
}

bool PreviewSessionStore::isPaused() const {
    return recording_->isPaused();
}

MovieFileRecordingPhase PreviewSessionStore::movieFileRecordingPhase() const {
    return recording_->movieFileRecordingPhase();
}

std::optional<QDateTime> PreviewSessionStore::recordingStartedAt() const {
    return recording_->startedAt();
}

double PreviewSessionStore::recordingDuration() const {
    return recording_->duration();
}

std::int64_t PreviewSessionStore::recordedFileSize() const {
    return recording_->recordedFileSize();
}

const std::optional<QString>& PreviewSessionStore::diskSpaceWarning() const {
    return recording_->diskSpaceWarning();
}

const QString& PreviewSessionStore::lastRecordingPath() const {
    return recording_->lastRecordingPath();
}

const std::optional<PreviewSessionStore::RecordingOutput>& PreviewSessionStore::activeRecordingOutput() const {
    return recording_->activeOutput();
}

std::uint64_t PreviewSessionStore::recordingLifecycleGeneration() const {
    return recording_->lifecycleGeneration();
}

std::optional<std::uint64_t> PreviewSessionStore::activeRecordingGeneration() const {
    return recording_->activeGeneration();
}

// ---- Busy predicate, stop, pause ----

bool PreviewSessionStore::isRecordingActive() const {
    return recording_->isActive();
}

bool PreviewSessionStore::recordingActivityMirror() const {
    return recording_->activityMirror();
}

void PreviewSessionStore::stopRecording(std::function<void()> completion) {
    if (!platform::isMainThread()) {
        QPointer<PreviewSessionStore> weakSelf(this);
        mainScheduler_.post([weakSelf, completion = std::move(completion)]() mutable {
            if (PreviewSessionStore* store = weakSelf.data()) {
                store->stopRecording(std::move(completion));
            }
        });
        return;
    }
    recording_->stop(std::move(completion));
}

void PreviewSessionStore::togglePause() {
    recording_->togglePause();
}

void PreviewSessionStore::completeRecordingGeneration(std::uint64_t generation, const std::optional<QString>& rawURL) {
    recording_->completeGeneration(generation, rawURL);
}

// ---- Finish reports ----

void PreviewSessionStore::movieFileRecordingDidStart(const QString& url) {
    post([this, url] { handleMovieRecordingStarted(url); });
}

void PreviewSessionStore::movieFileRecordingDidFinish(const QString& url, std::optional<MovieFileRecordingError> error) {
    post([this, url, error = std::move(error)] { handleMovieRecordingFinished(url, error); });
}

void PreviewSessionStore::handleMovieRecordingStarted(const QString& url) {
    recording_->handleMovieFileStarted(url);
}

void PreviewSessionStore::handleMovieRecordingFinished(const QString& url,
                                                       const std::optional<MovieFileRecordingError>& error) {
    recording_->handleMovieFileFinished(url, error);
}

void PreviewSessionStore::handleFourKWriterFinished(std::uint64_t generation, const FourKRecordingFinish& finish) {
    recording_->handleWriterFinished(generation, finish);
}

// ---- Checks and collaborators ----

std::optional<QString> PreviewSessionStore::checkRecordingDiskSpace() {
    return recording_->checkDiskSpace();
}

void PreviewSessionStore::setHomeVolumeFreeSpaceProbe(FreeSpaceProbe probe) {
    recording_->setFreeSpaceProbe(std::move(probe));
}

void PreviewSessionStore::setRecordedMovieProbe(RecordedMovieProbe probe) {
    recording_->setRecordedMovieProbe(std::move(probe));
}

void PreviewSessionStore::setHighlightShadowRecorder(std::shared_ptr<HighlightShadowRecorder> recorder) {
    recording_->setHighlightShadowRecorder(std::move(recorder));
}

LUTOutputRecipe PreviewSessionStore::frozenOutputRecipe(std::uint64_t generation) const {
    return recording_->frozenOutputRecipe(generation);
}

// ---- Folders and staging ----

void PreviewSessionStore::setCustomRecordingDirectory(const QString& path) {
    platform::assertMainThread();
    customRecordingDir_ = path;
}

void PreviewSessionStore::setCustomSnapshotDirectory(const QString& path) {
    platform::assertMainThread();
    customSnapshotDir_ = path;
}

// The user's chosen media root belongs to the account's storage settings,
// which do not exist yet: the media base is the default root until then.
QString PreviewSessionStore::storageRootPath() const {
    return outputDirectories_.storageRoot(std::nullopt);
}

QString PreviewSessionStore::preferredRecordingDirectory() const {
    QString folder = customRecordingDir_.isEmpty()
                         ? storageRootPath() + QLatin1Char('/') + QLatin1String(OutputDirectories::recordingsFolderName)
                         : customRecordingDir_;
    if (defaults_.boolValue(QString::fromLatin1(OutputDirectories::organizeByDateKey)).value_or(false)) {
        const QString day = OutputDirectories::dateFolderName(mainScheduler_.clock().currentDateTimeUtc(),
                                                              QTimeZone::systemTimeZone());
        if (!day.isEmpty()) {
            folder += QLatin1Char('/') + day;
        }
    }
    return QDir::cleanPath(folder);
}

QString PreviewSessionStore::recordingDirectory() {
    const QString selection = preferredRecordingDirectory();
    const QString fallback = outputDirectories_.roots().fallbackStorageRoot + QLatin1Char('/') +
                             QLatin1String(OutputDirectories::recordingsFolderName);
    QStringList candidates;
    if (!customRecordingDir_.isEmpty()) {
        logInfo(QStringLiteral("PreviewSessionStore"),
                QStringLiteral("[Recording] Using custom dir: ") + logFolder(customRecordingDir_));
        candidates << customRecordingDir_;
    }
    candidates << storageRootPath() + QLatin1Char('/') + QLatin1String(OutputDirectories::recordingsFolderName)
               << fallback;
    const QString base = outputDirectories_.writableOutputDirectory(candidates).value_or(QDir::cleanPath(fallback));
    logInfo(QStringLiteral("PreviewSessionStore"), QStringLiteral("[Recording] dir=") + logFolder(base) +
                                                       QStringLiteral(", storageRoot=") +
                                                       logFolder(storageRootPath()) +
                                                       QStringLiteral(", SM.root=nil"));
    const QString result = OutputDirectories::datedMediaDirectory(
        base, defaults_.boolValue(QString::fromLatin1(OutputDirectories::organizeByDateKey)).value_or(false),
        mainScheduler_.clock().currentDateTimeUtc());
    recording_->rememberVerifiedDirectory(selection, result);
    return result;
}

QString PreviewSessionStore::recordingDirectoryForDisplay() const {
    return recording_->verifiedDirectory(preferredRecordingDirectory());
}

std::expected<QString, CaptureEngineError> PreviewSessionStore::rawStagingURL(const QString& finalURL) const {
    const auto made = stagingRunDirectory();
    if (!made) {
        CaptureEngineError error;
        error.errorDomain = QStringLiteral("NSPOSIXErrorDomain");
        error.code = made.error().systemError;
        error.localizedDescription = made.error().describe();
        return std::unexpected(error);
    }
    const QString& folder = *made;
    QString name = QStringLiteral("raw-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    if (const QString extension = QFileInfo(finalURL).suffix(); !extension.isEmpty()) {
        name += QLatin1Char('.') + extension;
    }
    return folder + QLatin1Char('/') + name;
}

// ---- Sample-buffer writer (EngineRecorder) ----

std::shared_ptr<PreviewSessionStore::RecordingPaths> PreviewSessionStore::recordingPathsForAnyThread() const {
    std::lock_guard guard(recordingPathsLock_);
    return recordingPaths_;
}

std::expected<void, CaptureEngineError> PreviewSessionStore::startFourKRecordingWriter(const FourKWriterStart& start) {
    if (const auto started = recorder_->start(start); !started) {
        CaptureEngineError error;
        error.errorDomain = started.error().domain;
        error.code = started.error().code;
        error.localizedDescription = started.error().description;
        return std::unexpected(error);
    }
    return {};
}

void PreviewSessionStore::appendFourKRecordingSample(const platform::SampleBuffer& sample, bool isVideo,
                                                     std::optional<std::uint64_t> sourceGeneration,
                                                     const std::optional<ProcessedFrame>& processedFrame) {
    recorder_->append(sample, isVideo, sourceGeneration, processedFrame);
}

void PreviewSessionStore::setFourKRecordingExternalSourceGeneration(std::optional<std::uint64_t> generation) {
    recorder_->setExternalSourceGeneration(generation);
}

namespace {

// The ingest sink of an engine: every call reaches the engine.
class EngineRecordingSampleSink final : public RecordingSampleSink {
public:
    explicit EngineRecordingSampleSink(PreviewSessionStore& store) : store_(store) {}
    void recordVideoTelemetry(const platform::SampleBuffer& sample, double now) override {
        store_.recordVideoTelemetry(sample, now);
    }
    void recordAudioTelemetry(const platform::SampleBuffer& sample, double now) override {
        store_.recordAudioTelemetry(sample, now);
    }
    void resetVideoTelemetry() override { store_.resetVideoTelemetry(); }
    void resetAudioTelemetry() override { store_.resetAudioTelemetry(); }
    void setReplayExternalSourceGeneration(std::optional<std::uint64_t> generation) override {
        store_.setReplayExternalSourceGeneration(generation);
    }
    void setFourKRecordingExternalSourceGeneration(std::optional<std::uint64_t> generation) override {
        store_.setFourKRecordingExternalSourceGeneration(generation);
    }
    void appendReplaySample(const platform::SampleBuffer& sample, bool isVideo, std::uint64_t generation) override {
        store_.appendReplaySample(sample, isVideo, generation);
    }
    void appendFourKRecordingSample(const platform::SampleBuffer& sample, bool isVideo,
                                    std::uint64_t generation) override {
        store_.appendFourKRecordingSample(sample, isVideo, generation);
    }
    void enqueuePassthroughAudio(const platform::SampleBuffer& sample, std::uint64_t generation) override {
        store_.enqueuePassthroughAudio(sample, generation);
    }

private:
    PreviewSessionStore& store_;  // the engine owns the sink
};

}  // namespace

std::shared_ptr<RecordingSampleSink> PreviewSessionStore::makeRecordingSampleSink() {
    return std::make_shared<EngineRecordingSampleSink>(*this);
}

platform::SerialQueue& PreviewSessionStore::recordingFinishQueue() {
    return recorder_->finishQueue();
}

}  // namespace framewell
