// Placeholder bodies; replaced by the bus implementation.
#include "capture/recording/ProcessedFrameBus.h"

namespace framewell {

ProcessedFrameBus::ProcessedFrameBus(std::function<double()> now, ScheduleAfter scheduleAfter)
    : now_(std::move(now)), scheduleAfter_(std::move(scheduleAfter)) {}
ProcessedFrameBus& ProcessedFrameBus::shared() {
    static ProcessedFrameBus* bus = new ProcessedFrameBus([] { return 0.0; }, {});
    return *bus;
}
void ProcessedFrameBus::registerTap(const ProcessedFrameTap&, Handler) {}
void ProcessedFrameBus::unregister(ProcessedFrameConsumer) {}
std::optional<ProcessedFrame> ProcessedFrameBus::latestFrame(ProcessedFrameConsumer) const { return std::nullopt; }
void ProcessedFrameBus::requestStill(int, int, double, StillCompletion completion) { completion(std::nullopt); }
std::vector<ProcessedFrameTap> ProcessedFrameBus::dueTaps() { return {}; }
void ProcessedFrameBus::publish(const ProcessedFrame&, ProcessedFrameConsumer) {}
std::uint64_t ProcessedFrameBus::publishedCount(ProcessedFrameConsumer) const { return 0; }
std::optional<ProcessedFrameTap> ProcessedFrameBus::registeredTap(ProcessedFrameConsumer) const { return std::nullopt; }
void ProcessedFrameBus::stillTimedOut(std::uint64_t) {}
std::optional<platform::SampleBuffer> makeReadySampleBuffer(const std::shared_ptr<platform::PixelBuffer>&,
                                                            platform::MediaTime, platform::MediaTime) {
    return std::nullopt;
}

}  // namespace framewell
