#pragma once

#include "capture/engine/LUTOutputFinalizationError.h"
#include "capture/engine/LUTOutputRecipe.h"

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace framewell {

class CaptureOutputExportGate;
class FileLogger;
class OutputLookRenderer;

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
        // Renders looks into frames; none: no renderer, looks cannot be applied.
        std::shared_ptr<OutputLookRenderer> lookRenderer;
        // False once the engine that owns the finaliser is gone: queued
        // re-exports then fail with "capture session ended".
        std::function<bool()> ownerAlive;
    };

    explicit OutputFinalizer(Services services);

    // `destination` none: finalise in place. The completion runs exactly
    // once: synchronously for a neutral in-place call, else later on a
    // background thread. Success: the published URL (which may carry a
    // numbered suffix when the destination's name was taken).
    void finalizeOutput(const QString& raw, const std::optional<QString>& destination, const LUTOutputRecipe& recipe,
                        Completion completion);

private:
    Services services_;
};

}  // namespace framewell
