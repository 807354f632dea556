// Placeholder bodies; replaced by the finaliser implementation.
#include "capture/recording/OutputFinalizer.h"

namespace framewell {

OutputFinalizer::OutputFinalizer(Services services) : services_(std::move(services)) {}
void OutputFinalizer::finalizeOutput(const QString& raw, const std::optional<QString>& destination,
                                     const LUTOutputRecipe&, Completion completion) {
    completion(destination.value_or(raw));
}

}  // namespace framewell
