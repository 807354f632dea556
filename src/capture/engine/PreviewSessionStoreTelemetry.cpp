#include "capture/engine/PreviewSessionStore.h"

namespace framewell {

// -- A/V telemetry and 4K verification --

void PreviewSessionStore::recordAudioTelemetry(const platform::SampleBuffer&, double) {}

void PreviewSessionStore::recordVideoTelemetry(const platform::SampleBuffer&, double) {}

void PreviewSessionStore::recordFourKVerificationSample(const platform::SampleBuffer&, std::int32_t, std::int32_t,
                                                        double) {}

void PreviewSessionStore::resetAudioTelemetry() {}

void PreviewSessionStore::resetVideoTelemetry() {}

}  // namespace framewell
