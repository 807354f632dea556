#pragma once

#include "capture/engine/LUTOutputFinalizationError.h"
#include "imaging/looks/LUTOutputRecipe.h"
#include "capture/recording/OutputColorGrading.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace framewell {

namespace platform {
class SerialQueue;
}

class CaptureOutputExportGate;
class FileLogger;
class LookFrameRenderer;

// Ends every movie file the workspace writes: re-renders it with the look
// it was recorded with when a look applies (one export at a time, in call
// order, through the export gate), else publishes the raw file unchanged;
// both end in an atomic, never-overwriting publication at the destination.
class OutputFinalizer {
public:
    using Result = std::expected<QString, LUTOutputFinalizationError>;
    using Completion = std::function<void(Result)>;

    struct Services {
        FileLogger* logger = nullptr;
        std::shared_ptr<CaptureOutputExportGate> exportGate;
        // Renders looks into frames on the compute device; none (or no
        // device): looks cannot be applied and re-exports fail.
        std::shared_ptr<const LookFrameRenderer> lookRenderer;
        // False once the engine that owns the finaliser is gone: queued
        // re-exports then fail with "capture session ended".
        std::function<bool()> ownerAlive;
        // The grading in force now, read when a re-export starts; none: no
        // grading.
        std::function<OutputColorGrading()> currentColorGrading;
    };

    explicit OutputFinalizer(Services services);
    // Re-exports that have not started fail with "capture session ended"; a
    // running one is cancelled (its raw file is kept); neutral publications
    // already asked for finish first.
    ~OutputFinalizer();
    OutputFinalizer(const OutputFinalizer&) = delete;
    OutputFinalizer& operator=(const OutputFinalizer&) = delete;

    // `destination` none: finalise in place. The completion runs exactly
    // once: synchronously for a neutral in-place call, else later on a
    // background thread. Success: the published URL (which may carry a
    // numbered suffix when the destination's name was taken).
    void finalizeOutput(const QString& raw, const std::optional<QString>& destination, const LUTOutputRecipe& recipe,
                        Completion completion);

private:
    struct Context;
    struct ExportJob;

    static void enqueueFinalizerExport(const std::shared_ptr<Context>& context, ExportJob job,
                                       std::function<void()> done);
    static void exportProcessedOutput(const std::shared_ptr<Context>& context, const ExportJob& job);

    Services services_;
    // Declared before the queues: tasks still queued at destruction use it.
    std::shared_ptr<Context> context_;
    std::unique_ptr<platform::SerialQueue> exportQueue_;   // re-exports, one at a time
    std::unique_ptr<platform::SerialQueue> publishQueue_;  // neutral publications
};

}  // namespace framewell
