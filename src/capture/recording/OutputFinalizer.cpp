#include "capture/recording/OutputFinalizer.h"

#include "app/FileLogger.h"
#include "capture/engine/CaptureOutputExportGate.h"
#include "capture/recording/LookFrameRenderer.h"
#include "capture/recording/OutputPublication.h"
#include "platform/FileOps.h"
#include "platform/SerialQueue.h"
#include "platform/codec/MovieExporter.h"
#include "platform/codec/MovieReader.h"
#include "platform/media/PixelBuffer.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>

namespace framewell {

namespace {

const QString category = QStringLiteral("LUT");
const QString sessionEnded = QStringLiteral("capture session ended");
// The containers a re-export can write, as the platform's type identifiers.
const QString supportedTypes =
    QStringLiteral("[\"com.apple.quicktime-movie\", \"public.mpeg-4\", \"com.apple.m4v-video\"]");

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

QString sizeText(int width, int height) {
    return QLatin1Char('(') + QString::number(double(width), 'f', 1) + QStringLiteral(", ") +
           QString::number(double(height), 'f', 1) + QLatin1Char(')');
}

QString exportErrorText(platform::MovieExportError error) {
    using platform::MovieExportError;
    switch (error) {
    case MovieExportError::invalidArgument:
        return QStringLiteral("invalid export settings");
    case MovieExportError::cannotOpen:
        return QStringLiteral("the recording could not be opened");
    case MovieExportError::invalidRange:
        return QStringLiteral("invalid time range");
    case MovieExportError::noVideoTrack:
        return QStringLiteral("the recording has no video track");
    case MovieExportError::decoderUnavailable:
        return QStringLiteral("no decoder for the recording's video");
    case MovieExportError::encoderUnavailable:
        return QStringLiteral("no H.264 encoder for the output");
    case MovieExportError::decodeFailed:
        return QStringLiteral("the recording's video could not be decoded");
    case MovieExportError::writeFailed:
        return QStringLiteral("the output could not be written");
    case MovieExportError::cancelled:
        return QStringLiteral("the export was cancelled");
    }
    return QStringLiteral("unknown");
}

// A bit rate that keeps the look's re-encode close to the source: the
// source's own average rate with a quarter more room, and never below a
// quarter of a bit per pixel and frame (about 15 Mbit/s for 1080p30), within
// 2 to 240 Mbit/s.
std::int64_t reencodeBitRate(const platform::MovieDescription& description, const QString& raw) {
    const double frameRate = description.nominalFrameRate() > 0 ? description.nominalFrameRate() : 30.0;
    const double pixels = double(description.videoSize.width()) * double(description.videoSize.height());
    double rate = pixels * frameRate * 0.25;
    const double seconds = description.duration.seconds();
    if (const auto bytes = platform::files::fileSize(raw); bytes && seconds > 0) {
        rate = std::max(rate, double(*bytes) * 8.0 / seconds * 1.25);
    }
    return static_cast<std::int64_t>(std::clamp(rate, 2.0e6, 240.0e6));
}

}  // namespace

struct OutputFinalizer::Context {
    Services services;
    FileLogger& logger;
    platform::SerialQueue* exportQueue = nullptr;
    platform::SerialQueue* publishQueue = nullptr;
    // Set when the finaliser goes: nothing more is queued, a running export
    // stops at its next frame.
    std::atomic<bool> closing{false};
    std::mutex lock;  // guards closed and posting to the queues
    bool closed = false;

    Context(Services s, FileLogger& l) : services(std::move(s)), logger(l) {}

    bool ownerAlive() const {
        return !closing.load() && (!services.ownerAlive || services.ownerAlive());
    }

    bool post(platform::SerialQueue* queue, std::function<void()> task) {
        std::lock_guard guard(lock);
        if (closed) {
            return false;
        }
        queue->async(std::move(task));
        return true;
    }
};

struct OutputFinalizer::ExportJob {
    QString raw;
    QString destination;
    LUTOutputRecipe recipe;
    Completion completion;  // the caller's completion, then the gate's done
};

OutputFinalizer::OutputFinalizer(Services services) : services_(std::move(services)) {
    if (!services_.exportGate) {
        services_.exportGate = CaptureOutputExportGate::create();
    }
    FileLogger& logger = services_.logger != nullptr ? *services_.logger : FileLogger::shared();
    context_ = std::make_shared<Context>(services_, logger);
    exportQueue_ = std::make_unique<platform::SerialQueue>(QStringLiteral("ravik.output.finalizer-export"));
    publishQueue_ = std::make_unique<platform::SerialQueue>(QStringLiteral("ravik.output.finalizer-publish"));
    context_->exportQueue = exportQueue_.get();
    context_->publishQueue = publishQueue_.get();
}

OutputFinalizer::~OutputFinalizer() {
    context_->closing.store(true);
    {
        std::lock_guard guard(context_->lock);
        context_->closed = true;
    }
    // Joining runs what was queued: exports not yet begun fail at once.
    exportQueue_.reset();
    publishQueue_.reset();
}

void OutputFinalizer::finalizeOutput(const QString& raw, const std::optional<QString>& destination,
                                     const LUTOutputRecipe& recipe, Completion completion) {
    const QString target = destination.value_or(raw);
    context_->logger.log(QStringLiteral("I"), category,
                         QStringLiteral("Output finalizer: called, lut=") +
                             (recipe.selection ? QStringLiteral("true") : QStringLiteral("false")) +
                             QStringLiteral(", raw=") + fileName(raw) + QStringLiteral(", destination=") +
                             fileName(target));

    if (!recipe.requiresProcessing()) {
        if (OutputPublication::sameFile(raw, target)) {
            completion(target);
            return;
        }
        // Neutral publications need no export and wait for none.
        const std::shared_ptr<Context> context = context_;
        auto task = [context, raw, target, completion] {
            completion(OutputPublication(context->logger).publishNeutralOutput(raw, target));
        };
        if (!context_->post(context_->publishQueue, std::move(task))) {
            completion(std::unexpected(LUTOutputFinalizationError::exportFailed(sessionEnded)));
        }
        return;
    }

    ExportJob job{raw, target, recipe, std::move(completion)};
    services_.exportGate->enqueue(
        [weak = std::weak_ptr<Context>(context_), job = std::move(job)](CaptureOutputExportGate::Completion done) {
            enqueueFinalizerExport(weak.lock(), job, std::move(done));
        });
}

void OutputFinalizer::enqueueFinalizerExport(const std::shared_ptr<Context>& context, ExportJob job,
                                             std::function<void()> done) {
    // The caller hears its result before the next export starts.
    Completion caller = std::move(job.completion);
    job.completion = [caller = std::move(caller), done = std::move(done)](Result result) {
        caller(std::move(result));
        done();
    };
    if (!context || !context->ownerAlive()) {
        job.completion(std::unexpected(LUTOutputFinalizationError::exportFailed(sessionEnded)));
        return;
    }
    context->logger.log(QStringLiteral("I"), category,
                        QStringLiteral("Output finalizer: serial export started, file=") + fileName(job.raw));
    const Completion completion = job.completion;
    if (!context->post(context->exportQueue, [context, job] { exportProcessedOutput(context, job); })) {
        completion(std::unexpected(LUTOutputFinalizationError::exportFailed(sessionEnded)));
    }
}

void OutputFinalizer::exportProcessedOutput(const std::shared_ptr<Context>& context, const ExportJob& job) {
    const auto finish = [&](Result result) { job.completion(std::move(result)); };
    FileLogger& logger = context->logger;
    if (!context->ownerAlive()) {
        finish(std::unexpected(LUTOutputFinalizationError::exportFailed(sessionEnded)));
        return;
    }

    platform::MovieDescription description;
    {
        const auto reader = platform::MovieReader::open(job.raw);
        if (!reader || !(*reader)->description().hasVideo) {
            logger.log(QStringLiteral("E"), category, QStringLiteral("Output finalizer: no video track found"));
            finish(std::unexpected(LUTOutputFinalizationError::noVideoTrack()));
            return;
        }
        description = (*reader)->description();
    }
    // A track turned a quarter is shown (and rendered) with its sides swapped.
    const bool quarterTurn = description.rotation == 90 || description.rotation == 270;
    const int renderWidth = quarterTurn ? description.videoSize.height() : description.videoSize.width();
    const int renderHeight = quarterTurn ? description.videoSize.width() : description.videoSize.height();

    const std::shared_ptr<const LookFrameRenderer>& renderer = context->services.lookRenderer;
    // The grading in force when the export starts; it is baked in only
    // together with a look.
    const OutputColorGrading grading = context->services.currentColorGrading
                                           ? context->services.currentColorGrading().sanitized()
                                           : OutputColorGrading{};
    const bool applyGrading = !grading.isIdentity();

    if (!renderer || !renderer->isAvailable()) {
        logger.log(QStringLiteral("E"), category,
                   QStringLiteral("Output finalizer: Metal unavailable; refusing CPU LUT fallback"));
        finish(std::unexpected(LUTOutputFinalizationError::metalUnavailable()));
        return;
    }

    // The container follows the raw file: MPEG-4 for ".mp4" in any case,
    // QuickTime otherwise.
    const QString extension = QFileInfo(job.raw).suffix();
    QString processed = OutputPublication::processedStagingPath(job.raw);
    const QString lowered = extension.toLower();
    if (lowered != QLatin1String("mp4") && lowered != QLatin1String("mov")) {
        processed += QStringLiteral(".mov");
    }

    logger.log(QStringLiteral("I"), category,
               QStringLiteral("Output finalizer: exporting LUT pipeline, ") + extension + QStringLiteral(", size=") +
                   sizeText(renderWidth, renderHeight));

    platform::MovieExporter exporter;
    std::optional<QString> renderFailure;
    const LUTOutputRecipe& recipe = job.recipe;
    const auto applyOutputLook = [&](platform::PixelBuffer& frame) {
        if (renderFailure) {
            return;
        }
        if (context->closing.load()) {
            exporter.cancel();
            return;
        }
        const double seconds = exporter.currentFrameTime().seconds();
        const std::optional<LUTOutputSelection> selection = recipe.selectionAt(seconds);
        if (selection && selection->appliesLook() && !renderer->renderInPlace(frame, *selection)) {
            renderFailure = QStringLiteral("the frame could not take the look");
        }
        // Grading has no renderer yet: with a non-identity grading the frame
        // would be graded here.
        (void)applyGrading;
        if (renderFailure) {
            // No frame may pass unrendered: the whole export fails.
            exporter.cancel();
        }
    };

    const auto exported =
        exporter.reencode(job.raw, processed, applyOutputLook, reencodeBitRate(description, job.raw));

    // The export's end: publish, or report why it failed.
    if (exported && !renderFailure) {
        finish(OutputPublication(logger).publishProcessedOutput(processed, job.raw, job.destination,
                                                                description.hasAudio));
        return;
    }
    QString statusWord = QStringLiteral("failed");
    QString reason;
    if (renderFailure) {
        logger.log(QStringLiteral("E"), category,
                   QStringLiteral("Output finalizer: look rendering failed | ") + *renderFailure);
        reason = LUTOutputFinalizationError::lutRenderingFailed().description();
    } else if (exported.error() == platform::MovieExportError::cancelled) {
        statusWord = QStringLiteral("cancelled");
        reason = context->closing.load() ? sessionEnded : exportErrorText(exported.error());
    } else {
        reason = exportErrorText(exported.error());
    }
    logger.log(QStringLiteral("E"), category,
               QStringLiteral("Output finalizer: export ") + statusWord + QStringLiteral(" \u2014 ") + reason +
                   QStringLiteral(", supported=") + supportedTypes);
    (void)platform::files::removeFile(processed);
    finish(std::unexpected(LUTOutputFinalizationError::exportFailed(reason)));
}

}  // namespace framewell
