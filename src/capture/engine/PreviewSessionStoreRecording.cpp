#include "capture/engine/PreviewSessionStore.h"

#include "capture/engine/CaptureLogText.h"

#include "capture/ChipFamily.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/engine/CaptureTelemetry.h"
#include "capture/engine/EngineRecordingLifecycle.h"
#include "capture/engine/EngineRecordingPaths.h"
#include "capture/engine/RecordingPaths.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"
#include "platform/FileOps.h"
#include "platform/MainThread.h"

#include <QDateTime>
#include <QPointer>
#include <QVariantMap>

#include <cmath>
#include <utility>

namespace framewell {

namespace {

using captureLogText::boolText;
using captureLogText::decimalText;

const QString recordingCategory = QStringLiteral("Recording");

constexpr const char* alreadyRecordingKey = "error.already_recording";
constexpr const char* outputNotReadyKey = "error.recording_output_not_ready";
constexpr const char* noFrameKey = "error.recording_no_frame";

// A still request waits this long for the renderer before the raw path
// takes over.
constexpr double processedStillTimeoutSeconds = 0.3;
// A side below this is no real picture size; the renderer's own size is
// asked for instead.
constexpr int minimumStillSide = 16;
// Game mode stays off long enough for the frame path to refresh the
// screenshot cache; the frame is taken a little after it is back.
constexpr double gameModeSuspensionSeconds = 0.2;
constexpr double gameModeScreenshotDelaySeconds = 0.25;

bool isNameCharacter(char32_t scalar) {
    return QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar) || scalar == U'-' || scalar == U'_';
}

QString trimmedDashes(QString text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char('-')) {
        ++begin;
    }
    while (end > begin && text.at(end - 1) == QLatin1Char('-')) {
        --end;
    }
    return text.mid(begin, end - begin);
}

// The longest leading run of whole scalars of `text` whose UTF-8 form fits
// in `maxBytes`.
QString cutToUtf8Bytes(const QString& text, int maxBytes) {
    QString result;
    int bytes = 0;
    for (const char32_t scalar : text.toUcs4()) {
        const int length = scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
        if (bytes + length > maxBytes) {
            break;
        }
        bytes += length;
        result += QString::fromUcs4(&scalar, 1);
    }
    return result;
}

// The inputs of the choice between the movie-file path and the
// sample-buffer writer, taken before anything is created.
struct RecordingPathInputs {
    bool externalSource = false;
    bool fourKWriter = false;
    ChipFamily chip = ChipFamily::unknown;
    bool stabilizesOutputTiming = false;
    bool processed = false;
    bool matchPreview = false;
    RecordingResolutionLimit resolutionLimit = RecordingResolutionLimit::source;
    RecordingFrameRateLimit frameRateLimit = RecordingFrameRateLimit::source;
    bool customSettings = false;

    bool limitsActive() const {
        return resolutionLimit != RecordingResolutionLimit::source || frameRateLimit != RecordingFrameRateLimit::source;
    }
    // Only the sample-buffer writer honours these; the movie-file output
    // records the capture as it comes.
    bool needsSampleBufferWriter() const {
        return externalSource || fourKWriter || chip == ChipFamily::ms2131 || stabilizesOutputTiming || processed ||
               limitsActive() || customSettings;
    }
};

}  // namespace

// ---- Recording start ----

std::expected<QString, CaptureEngineError> PreviewSessionStore::startRecording(
    const std::optional<QString>& fileNamePrefix, RecordingCodec codec, RecordingBitrate bitrate, bool pcmAudio,
    ContainerFormat container, const std::shared_ptr<platform::CaptureDevice>& device) {
    platform::assertMainThread();
    if (std::optional<CaptureEngineError> refusal = recordingStartRefusal()) {
        return std::unexpected(*refusal);
    }
    RecordingPaths& paths = recordingPaths();

    RecordingPathInputs inputs;
    inputs.externalSource = isExternalVideoSourceActive_;
    inputs.fourKWriter = usesFourKRecordingWriter();
    inputs.chip = device ? detectCaptureChipFamily(std::nullopt, device->uniqueID(), device->modelID())
                         : ChipFamily::unknown;
    inputs.stabilizesOutputTiming = stabilizesStandaloneUACOutputTiming_;
    inputs.processed = settings_.outputFrameSource != OutputFrameSource::raw && !inputs.externalSource;
    inputs.matchPreview = inputs.processed && settings_.outputFrameSource == OutputFrameSource::matchPreview;
    if (!inputs.externalSource) {
        inputs.resolutionLimit = settings_.recordingResolutionLimit;
        inputs.frameRateLimit = settings_.recordingFrameRateLimit;
    }
    if (codec == RecordingCodec::prores422LT) {
        container = ContainerFormat::mov;  // ProRes exists only in QuickTime files
    }
    const bool standardSettings = codec == RecordingCodec::hevc && bitrate == RecordingBitrate::medium &&
                                  container == ContainerFormat::mov &&
                                  settings_.recordingAudioBitrate == RecordingAudioBitrate::kbps192 && !pcmAudio &&
                                  settings_.recordingRateControl == RecordingRateControl::vbr &&
                                  settings_.recordingHardwareEncoder;
    inputs.customSettings = standardSettings ? settings_.applySyncOffsetToRecording : true;

    // Without a frame the size the writer needs is unknown. Recording through
    // a movie-file recorder instead would silently drop the user's choices
    // (look, limits, codec settings), so the start is refused until the
    // first frame has arrived. Where the platform has no movie-file
    // recorder (Linux), every recording takes the writer.
    const std::optional<QSize> frameSize =
        actualResolution_ && actualResolution_->width() > 0 && actualResolution_->height() > 0 ? actualResolution_
                                                                                                : std::nullopt;
    const bool movieFileRecorder = paths.hasMovieFileRecorder();
    const bool useWriter = inputs.needsSampleBufferWriter() || !movieFileRecorder;
    if (!frameSize && useWriter) {
        logWarning(recordingCategory, QStringLiteral("[Recording] start refused: no frame yet, frame size unknown"));
        return std::unexpected(recordingError(recordingNoFrameCode, text(QString::fromLatin1(noFrameKey))));
    }

    setLastError(QString());

    // The start answers the file's path (or its error) at once, so the
    // folders are checked here, on the main thread: a few mkdir/stat calls
    // and an empty probe file made and removed again, with nothing flushed
    // to the disk; the staging run folder is made once per run. Reading and
    // probing finished files waits for the utility queue.
    const QString folder = recordingDirectory();
    if (const auto made = platform::files::makePath(folder, 0700); !made) {
        CaptureEngineError error;
        error.errorDomain = QStringLiteral("NSPOSIXErrorDomain");
        error.code = made.error().systemError;
        error.localizedDescription = made.error().describe();
        return std::unexpected(error);
    }
    const QDateTime localNow = mainScheduler_.clock().currentDateTimeUtc().toLocalTime();
    const QString publicationURL =
        folder + QLatin1Char('/') + recordingFileName(fileNamePrefix, container, localNow, QUuid::createUuid());

    const LUTOutputRecipe recipe = LUTOutputRecipe::startingWith(LUTOutputSnapshotStore::shared().selection());

    const std::expected<QString, CaptureEngineError> stagingURL = rawStagingURL(publicationURL);
    if (!stagingURL) {
        return std::unexpected(stagingURL.error());
    }

    if (!useWriter) {
        return startMovieFileRecording(*stagingURL, publicationURL, recipe, codec, device);
    }

    logInfo(recordingCategory,
            QStringLiteral("[Recording] sample-buffer writer selected chip=") + rawValue(inputs.chip) +
                QStringLiteral(" verified4K=") + boolText(inputs.fourKWriter) + QStringLiteral(" processed=") +
                boolText(inputs.processed) + QStringLiteral(" limits=") + rawValue(inputs.resolutionLimit) +
                QLatin1Char('/') + rawValue(inputs.frameRateLimit) + QStringLiteral(" codec=") + rawValue(codec) +
                QStringLiteral(" container=") + rawValue(container) + QStringLiteral(" bitrate=") +
                rawValue(bitrate) + QStringLiteral(" audio=") +
                QString::number(rawValue(settings_.recordingAudioBitrate)));
    FourKWriterStart start;
    start.stagingURL = *stagingURL;
    start.publicationURL = publicationURL;
    start.recipe = recipe;
    start.choices.sourceSize = *frameSize;
    start.choices.codec = codec;
    start.choices.bitrate = bitrate;
    start.choices.pcmAudio = pcmAudio;
    start.choices.container = container;
    start.choices.processed = inputs.processed;
    start.choices.matchPreview = inputs.matchPreview;
    start.choices.resolutionLimit = inputs.resolutionLimit;
    start.choices.frameRateLimit = inputs.frameRateLimit;
    if (std::expected<void, CaptureEngineError> started = startFourKRecordingWriter(start); !started) {
        return std::unexpected(started.error());
    }
    paths.reportRecordLifecycle(
        QStringLiteral("record_started"),
        QVariantMap{{QStringLiteral("resolution"), QString::number(frameSize->width()) + QLatin1Char('x') +
                                                       QString::number(frameSize->height())}});
    return publicationURL;
}

// The refusals that come before anything is prepared, in their order: the
// busy studio or a termination, a recording still running or finishing, too
// little disk space.
std::optional<CaptureEngineError> PreviewSessionStore::recordingStartRefusal() {
    if (isTerminationPending() || isStudioProgramActive_) {
        return studioCaptureBusyError();
    }
    captureDiagnostics_->recordStage(QStringLiteral("recording_start_requested"));
    if (recording_->isRecording() || recording_->isFinalizing() || recording_->isActive()) {
        return recordingError(alreadyRecordingCode, text(QString::fromLatin1(alreadyRecordingKey)));
    }
    if (std::optional<QString> refusal = checkRecordingDiskSpace()) {
        recordingPaths().reportRecordLifecycle(QStringLiteral("record_failed"),
                                    QVariantMap{{QStringLiteral("error_code"), QStringLiteral("disk_space")}});
        return recordingError(diskSpaceLowCode, *refusal);
    }
    return std::nullopt;
}

std::expected<QString, CaptureEngineError> PreviewSessionStore::startMovieFileRecording(
    const QString& stagingURL, const QString& publicationURL, const LUTOutputRecipe& recipe, RecordingCodec codec,
    const std::shared_ptr<platform::CaptureDevice>& device) {
    RecordingPaths& paths = recordingPaths();
    if (!graph_.movieOutput) {
        paths.reportRecordLifecycle(
            QStringLiteral("record_failed"),
            QVariantMap{{QStringLiteral("error_code"), QStringLiteral("recording_output_not_ready")}});
        return std::unexpected(recordingError(recordingOutputNotReadyCode, text(QString::fromLatin1(outputNotReadyKey))));
    }
    if (device) {
        const std::optional<platform::CaptureFormatDescription> format = device->activeFormat();
        const platform::CaptureFrameDuration duration = device->activeVideoMinFrameDuration();
        const double seconds = duration.denominator > 0 ? double(duration.numerator) / double(duration.denominator) : 0.0;
        const long fps = seconds > 0 ? std::lround(1.0 / seconds) : 0;
        post([this] { setLastError(QString()); });
        logInfo(QStringLiteral("PreviewSessionStore"),
                QStringLiteral("[Recording] Actual device format: %1x%2 @ %3 FPS")
                    .arg(format ? format->width : 0)
                    .arg(format ? format->height : 0)
                    .arg(fps));
    }
    recording_->startMovieFile(stagingURL, publicationURL, recipe, codec, graph_.movieOutput);
    return publicationURL;
}

bool PreviewSessionStore::usesFourKRecordingWriter() const {
    return resolution4K_->state().kind() == Resolution4KCoordinator::UpgradeState::Kind::upgraded &&
           actualResolution_ && actualResolution_->width() >= 3840 && actualResolution_->height() >= 2160;
}

CaptureEngineError PreviewSessionStore::recordingError(int code, const QString& description) const {
    CaptureEngineError error;
    error.code = code;
    error.localizedDescription = description;
    return error;
}

QString PreviewSessionStore::recordingNameBase(const std::optional<QString>& prefix) {
    const QString fallback = QString::fromLatin1(defaultRecordingNameBase);
    if (!prefix) {
        return fallback;
    }
    const QString trimmed = prefix->trimmed();
    if (trimmed.isEmpty()) {
        return fallback;
    }
    QString cleaned;
    for (const char32_t scalar : trimmed.toUcs4()) {
        if (isNameCharacter(scalar)) {
            cleaned += QString::fromUcs4(&scalar, 1);
        } else {
            cleaned += QLatin1Char('-');
        }
    }
    // One pass: a run of four dashes becomes two.
    cleaned.replace(QStringLiteral("--"), QStringLiteral("-"));
    cleaned = trimmedDashes(cutToUtf8Bytes(trimmedDashes(cleaned), maxRecordingNameBaseBytes));
    return cleaned.isEmpty() ? fallback : cleaned;
}

QString PreviewSessionStore::recordingFileName(const std::optional<QString>& prefix, ContainerFormat container,
                                               const QDateTime& localTime, const QUuid& id) {
    return recordingNameBase(prefix) + QLatin1Char('-') + localTime.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QLatin1Char('-') + id.toString(QUuid::WithoutBraces).left(8).toUpper() +
           (container == ContainerFormat::mp4 ? QStringLiteral(".mp4") : QStringLiteral(".mov"));
}

// ---- Screenshots ----

void PreviewSessionStore::takeScreenshot(ScreenshotCompletion completion) {
    platform::assertMainThread();
    if (telemetry_.isEnabled()) {
        recordingPaths().reportFeatureAction(QStringLiteral("screenshot"), QStringLiteral("triggered"));
    }
    if (!isGameMode_.load()) {
        requestScreenshotFrame(std::move(completion));
        return;
    }
    suspendGameModeForScreenshot();
    // Each screenshot keeps its own delayed request: none replaces another.
    postAfter(gameModeScreenshotDelaySeconds,
              [this, completion = std::move(completion)]() mutable { requestScreenshotFrame(std::move(completion)); });
}

void PreviewSessionStore::requestScreenshotFrame(ScreenshotCompletion completion) {
    platform::assertMainThread();
    const ScreenshotImageFormat format = settings_.screenshotImageFormat;
    const OutputFrameSource source = settings_.outputFrameSource;
    EnhancementOutputState enhancement;
    {
        std::lock_guard guard(outputLookLock_);
        enhancement = enhancementOutputState_;
    }
    RecordingPaths& paths = recordingPaths();
    if (source == OutputFrameSource::raw || !enhancement.isEnabled || isExternalVideoSourceActive_) {
        paths.captureScreenshotFrame(std::nullopt, source, format, std::move(completion));
        return;
    }
    QSize size(0, 0);  // the renderer's own output size
    if (settings_.screenshotSizeChoice == ScreenshotSizeChoice::source) {
        const QSize sourceSize = enhancement.sourceExtent ? *enhancement.sourceExtent
                                                          : actualResolution_.value_or(QSize(0, 0));
        if (sourceSize.width() >= minimumStillSide && sourceSize.height() >= minimumStillSide) {
            size = sourceSize;
        }
    }
    // The still arrives from the renderer's thread; it is handed to the
    // screenshot writer on the main queue while the engine still exists.
    QPointer<PreviewSessionStore> weakSelf(this);
    platform::Scheduler* mainScheduler = &mainScheduler_;
    paths.requestProcessedStill(
        size, processedStillTimeoutSeconds,
        [weakSelf, mainScheduler, source, format,
         completion = std::move(completion)](std::optional<ProcessedFrame> still) mutable {
            mainScheduler->post([weakSelf, source, format, still = std::move(still),
                                 completion = std::move(completion)]() mutable {
                if (PreviewSessionStore* store = weakSelf.data()) {
                    store->recordingPaths().captureScreenshotFrame(std::move(still), source, format,
                                                                   std::move(completion));
                }
            });
        });
}

void PreviewSessionStore::suspendGameModeForScreenshot() {
    platform::assertMainThread();
    const bool previous = isGameMode_.exchange(false);
    // Overlapping screenshots put back what the first one found.
    if (!gameModeBeforeScreenshot_) {
        gameModeBeforeScreenshot_ = previous;
    }
    gameModeRestoreWorkItem_.cancel();
    gameModeRestoreWorkItem_ = postAfter(gameModeSuspensionSeconds, [this] { restoreGameModeAfterScreenshot(); });
}

void PreviewSessionStore::restoreGameModeAfterScreenshot() {
    const std::optional<bool> before = std::exchange(gameModeBeforeScreenshot_, std::nullopt);
    if (!before || !*before) {
        return;
    }
    // Only while the flag is still off as the screenshot left it: a change
    // made meanwhile (the user leaving or re-entering game mode) stands.
    bool expected = false;
    isGameMode_.compare_exchange_strong(expected, true);
}

// ---- Enhancement output ----

void PreviewSessionStore::setEnhancementOutputState(EnhancementOutputState state) {
    std::lock_guard guard(outputLookLock_);
    enhancementOutputState_ = std::move(state);
}

// ---- Recording outputs ----

void PreviewSessionStore::setRecordingPaths(std::shared_ptr<RecordingPaths> paths) {
    platform::assertMainThread();
    std::lock_guard guard(recordingPathsLock_);
    recordingPaths_ = std::move(paths);
}

PreviewSessionStore::RecordingPaths& PreviewSessionStore::recordingPaths() {
    platform::assertMainThread();
    std::lock_guard guard(recordingPathsLock_);
    if (!recordingPaths_) {
        recordingPaths_ = std::make_shared<EngineRecordingPaths>(*this, logger_, l10n_, services_.lookRenderer);
    }
    return *recordingPaths_;
}

}  // namespace framewell
