#pragma once

#include <QString>

#include <utility>

namespace framewell {

// Why the output finaliser could not produce or publish a processed output.
// Three cases carry a detail text from the failing step.
class LUTOutputFinalizationError {
public:
    enum class Code {
        compositionFailed,
        exportFailed,
        replacementFailed,
        metalUnavailable,
        noVideoTrack,
        lutRenderingFailed,
        exportSessionUnavailable,
        validationFailed,
    };

    static LUTOutputFinalizationError compositionFailed(QString detail) {
        return {Code::compositionFailed, std::move(detail)};
    }
    static LUTOutputFinalizationError exportFailed(QString detail) { return {Code::exportFailed, std::move(detail)}; }
    static LUTOutputFinalizationError replacementFailed(QString detail) {
        return {Code::replacementFailed, std::move(detail)};
    }
    static LUTOutputFinalizationError metalUnavailable() { return {Code::metalUnavailable, {}}; }
    static LUTOutputFinalizationError noVideoTrack() { return {Code::noVideoTrack, {}}; }
    static LUTOutputFinalizationError lutRenderingFailed() { return {Code::lutRenderingFailed, {}}; }
    static LUTOutputFinalizationError exportSessionUnavailable() { return {Code::exportSessionUnavailable, {}}; }
    static LUTOutputFinalizationError validationFailed() { return {Code::validationFailed, {}}; }

    Code code() const { return code_; }
    const QString& detail() const { return detail_; }
    QString description() const;

    friend bool operator==(const LUTOutputFinalizationError&, const LUTOutputFinalizationError&) = default;

private:
    LUTOutputFinalizationError(Code code, QString detail) : code_(code), detail_(std::move(detail)) {}

    Code code_;
    QString detail_;
};

}  // namespace framewell
