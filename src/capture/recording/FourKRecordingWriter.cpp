// Placeholder bodies; replaced by the writer implementation.
#include "capture/recording/FourKRecordingWriter.h"

namespace framewell {

struct FourKRecordingWriter::State {};

FourKRecordingPlan FourKRecordingPlan::make(const FourKRecordingPlanInputs& inputs) {
    FourKRecordingPlan plan;
    plan.sourceSize = inputs.sourceSize;
    plan.outputSize = inputs.sourceSize;
    return plan;
}
QString FourKRecordingPlan::startLogLine() const { return {}; }
FourKRecordingWriter::FourKRecordingWriter(Services services)
    : services_(std::move(services)), state_(std::make_unique<State>()) {}
FourKRecordingWriter::~FourKRecordingWriter() = default;
std::expected<void, RecordingWriterError> FourKRecordingWriter::start(const QString&, const FourKRecordingPlan&) {
    return std::unexpected(RecordingWriterError{QStringLiteral("RavikFramewell"), 25,
                                                QStringLiteral("4K recording writer failed to start")});
}
FourKRecordingWriter::AppendResult FourKRecordingWriter::append(const platform::SampleBuffer&, bool,
                                                                std::optional<std::uint64_t>,
                                                                const std::optional<ProcessedFrame>&) {
    return AppendResult::noWriter;
}
void FourKRecordingWriter::setExternalSourceGeneration(std::optional<std::uint64_t>) {}
bool FourKRecordingWriter::hasWriter() const { return false; }
std::optional<QString> FourKRecordingWriter::url() const { return std::nullopt; }
std::optional<bool> FourKRecordingWriter::togglePause() { return std::nullopt; }
bool FourKRecordingWriter::finish(FinishCompletion) { return false; }

}  // namespace framewell
