#pragma once

#include "platform/RawValue.h"
#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"

#include <memory>

namespace framewell {

// The outputs that take copies of the enhanced picture. The declaration
// order is the order in which due taps are reported.
enum class ProcessedFrameConsumer { virtualCamera, recording, replay, screenshot, externalDisplay };

inline constexpr RawValueTable<ProcessedFrameConsumer, 5> processedFrameConsumerRawValues{{
    {ProcessedFrameConsumer::virtualCamera, "virtualCamera"},
    {ProcessedFrameConsumer::recording, "recording"},
    {ProcessedFrameConsumer::replay, "replay"},
    {ProcessedFrameConsumer::screenshot, "screenshot"},
    {ProcessedFrameConsumer::externalDisplay, "externalDisplay"},
}};

inline QString rawValue(ProcessedFrameConsumer value) { return rawValueIn(processedFrameConsumerRawValues, value); }
template <>
inline std::optional<ProcessedFrameConsumer> fromRawValue<ProcessedFrameConsumer>(QStringView text) {
    return fromRawValueIn(processedFrameConsumerRawValues, text);
}

// One published copy of the enhanced picture (32-bit BGRA). The pixel buffer
// is shared by reference and never written after publication.
struct ProcessedFrame {
    std::shared_ptr<platform::PixelBuffer> pixelBuffer;
    double producedAt = 0;            // host media clock seconds, same for every copy of one render
    bool includesColorStyle = false;  // the live look is already in the picture
    platform::MediaTime presentationTime;
    platform::MediaTime duration;
    bool generated = false;  // an interpolated in-between frame
};

// What one consumer asks of the producer. A width or height of 0 asks for
// the producer's own output size; a minimum interval of 0 for every frame.
struct ProcessedFrameTap {
    ProcessedFrameConsumer consumer = ProcessedFrameConsumer::virtualCamera;
    int width = 0;
    int height = 0;
    double minimumInterval = 0;
    bool includesGeneratedFrames = false;

    friend bool operator==(const ProcessedFrameTap&, const ProcessedFrameTap&) = default;
};

}  // namespace framewell
