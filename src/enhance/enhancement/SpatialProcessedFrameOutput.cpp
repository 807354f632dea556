#include "enhance/enhancement/SpatialProcessedFrameOutput.h"

#include "capture/recording/ProcessedFrameBus.h"
#include "imaging/enhancement/EnhancementProfile.h"
#include "imaging/enhancement/SpatialPreviewPassEncoder.h"
#include "imaging/enhancement/SpatialPreviewPassRecords.h"
#include "platform/compute/CommandBuffer.h"
#include "platform/compute/ComputeDevice.h"
#include "platform/compute/Texture.h"
#include "platform/media/PixelBuffer.h"

#include <cstddef>
#include <limits>
#include <utility>

namespace framewell {

namespace {

using platform::MediaTime;

// Copies smaller than this are of no use to any output; larger ones no
// texture can hold.
constexpr int smallestTapSide = 16;
constexpr int largestTapSide = 8192;

// Source times closer than this are one frame delivered twice; farther
// apart than this the source stalled: neither gets an in-between frame.
constexpr double shortestGeneratedGap = 0.004;
constexpr double longestGeneratedGap = 0.06;

// What the movie writer declares for the streams it makes; the copies are
// tagged the same so every consumer reads them alike. RGB samples use the
// whole 0..255 scale.
constexpr platform::Colorimetry busColorimetry{platform::Colorimetry::Matrix::bt709,
                                               platform::Colorimetry::Transfer::bt709,
                                               platform::Colorimetry::Primaries::bt709, true};

// Exactly half of `span`: the value halved when it is even, else the
// timescale doubled while that fits.
MediaTime half(MediaTime span) {
    if (span.value % 2 == 0) {
        return {span.value / 2, span.timescale};
    }
    if (span.timescale <= std::numeric_limits<std::int32_t>::max() / 2) {
        return {span.value, span.timescale * 2};
    }
    return MediaTime::fromSeconds(span.seconds() / 2, span.timescale);
}

bool servableSide(int side) { return side >= smallestTapSide && side <= largestTapSide; }

}  // namespace

SpatialProcessedFrameOutput::SpatialProcessedFrameOutput(ProcessedFrameBus& bus, PublishQueue publishQueue,
                                                         std::function<double()> now)
    : bus_(bus), publishQueue_(std::move(publishQueue)), publishState_(std::make_shared<PublishState>()) {
    publishState_->now = std::move(now);
}

SpatialProcessedFrameOutput::~SpatialProcessedFrameOutput() = default;

SpatialProcessedFrameOutput::Timestamps SpatialProcessedFrameOutput::advance(MediaTime sourcePTS,
                                                                            MediaTime sampleDuration, bool generated) {
    const MediaTime previous = std::exchange(lastSourcePTS_, sourcePTS);
    Timestamps times{sourcePTS, sampleDuration, MediaTime::invalid(), MediaTime::invalid()};
    if (generated && previous.isValid() && sourcePTS.isValid()) {
        const MediaTime delta = sourcePTS - previous;
        const double gap = delta.seconds();
        if (gap > shortestGeneratedGap && gap <= longestGeneratedGap) {
            times.generatedDuration = half(delta);
            times.generatedPTS = sourcePTS - times.generatedDuration;
            times.realDuration = times.generatedDuration;
        }
    }
    return times;
}

void SpatialProcessedFrameOutput::invalidateLastSourcePTS() { lastSourcePTS_ = MediaTime::invalid(); }

void SpatialProcessedFrameOutput::collect(std::vector<Entry>& entries,
                                          const std::shared_ptr<platform::compute::Texture>& real,
                                          const std::shared_ptr<platform::compute::Texture>& generated,
                                          const std::shared_ptr<platform::compute::Texture>& base,
                                          const Timestamps& times, const EnhancementProfile& profile,
                                          SpatialPreviewPassEncoder& encoder,
                                          platform::compute::CommandBuffer& commandBuffer) {
    entries.clear();
    if (entries.capacity() == 0) {
        // The caller's list went out with the previous frame: take that
        // frame's list back once it has been published.
        const std::lock_guard guard(publishState_->lock);
        entries.swap(publishState_->spare);
    }
    if (!real) {
        return;
    }
    bus_.dueTaps(taps_);
    const bool withGenerated = generated && times.generatedPTS.isValid();
    for (const ProcessedFrameTap& tap : taps_) {
        const bool ownSize = tap.width != 0 && tap.height != 0;
        const int width = ownSize ? tap.width : real->width();
        const int height = ownSize ? tap.height : real->height();
        if (!servableSide(width) || !servableSide(height)) {
            continue;
        }
        const int threshold = tap.includesGeneratedFrames ? highAllocationThreshold : allocationThreshold;
        const std::shared_ptr<platform::PixelBufferPool> pool = busPool(tap.consumer, width, height, threshold);
        if (!pool) {
            continue;
        }
        if (tap.includesGeneratedFrames && withGenerated) {
            if (auto buffer = makeBusFrame(generated, base, *pool, profile, encoder, commandBuffer)) {
                entries.push_back(Entry{tap.consumer, std::move(buffer), true});
            }
        }
        if (auto buffer = makeBusFrame(real, base, *pool, profile, encoder, commandBuffer)) {
            entries.push_back(Entry{tap.consumer, std::move(buffer), false});
        }
    }
}

void SpatialProcessedFrameOutput::publish(std::vector<Entry> entries, bool includesColorStyle,
                                          const Timestamps& times) {
    if (entries.empty() || !publishQueue_) {
        return;
    }
    // The job holds the bus and the clock, not this output: a renderer that
    // stopped meanwhile still delivers the frames it finished.
    publishQueue_([bus = &bus_, state = publishState_, entries = std::move(entries), includesColorStyle,
                   times]() mutable {
        const double producedAt = state->now();
        for (const Entry& entry : entries) {
            ProcessedFrame frame;
            frame.pixelBuffer = entry.pixelBuffer;
            frame.producedAt = producedAt;
            frame.includesColorStyle = includesColorStyle;
            frame.presentationTime = entry.generated ? times.generatedPTS : times.sourcePTS;
            frame.duration = entry.generated ? times.generatedDuration : times.realDuration;
            frame.generated = entry.generated;
            bus->publish(frame, entry.consumer);
        }
        // The buffers go back to their pools here, not with the list.
        entries.clear();
        const std::lock_guard guard(state->lock);
        if (state->spare.capacity() < entries.capacity()) {
            state->spare.swap(entries);
        }
    });
}

void SpatialProcessedFrameOutput::dropPools() { pools_.fill(ConsumerPool{}); }

std::shared_ptr<platform::PixelBufferPool> SpatialProcessedFrameOutput::pool(ProcessedFrameConsumer consumer) const {
    return pools_[std::size_t(consumer)].pool;
}

std::shared_ptr<platform::PixelBufferPool> SpatialProcessedFrameOutput::busPool(ProcessedFrameConsumer consumer,
                                                                                int width, int height,
                                                                                int threshold) {
    ConsumerPool& slot = pools_[std::size_t(consumer)];
    if (slot.pool && slot.width == width && slot.height == height && slot.threshold == threshold) {
        return slot.pool;
    }
    slot = ConsumerPool{};
    slot.pool = platform::PixelBufferPool::make(platform::PixelFormat::bgra, width, height, threshold);
    if (!slot.pool) {
        return nullptr;
    }
    slot.width = width;
    slot.height = height;
    slot.threshold = threshold;
    return slot.pool;
}

std::shared_ptr<platform::PixelBuffer> SpatialProcessedFrameOutput::makeBusFrame(
    const std::shared_ptr<platform::compute::Texture>& source, const std::shared_ptr<platform::compute::Texture>& base,
    platform::PixelBufferPool& pool, const EnhancementProfile& profile, SpatialPreviewPassEncoder& encoder,
    platform::compute::CommandBuffer& commandBuffer) {
    std::shared_ptr<platform::PixelBuffer> buffer = pool.acquire();
    if (!buffer || !encoder.device()) {
        return nullptr;
    }
    const int width = buffer->width();
    const int height = buffer->height();
    // The command buffer keeps the texture, and through it the buffer, until
    // the device has finished writing it.
    const std::shared_ptr<platform::compute::Texture> target =
        encoder.device()->wrap(buffer, 0, platform::compute::TextureFormat::bgra8, width, height,
                               platform::compute::textureShaderRead | platform::compute::textureShaderWrite);
    if (!target) {
        return nullptr;
    }
    const platform::compute::ComposeParams params =
        composeParameters(source->width(), source->height(), width, height, false, EnhancementCompareMode::off, 0.5F,
                          profile.exclusionFeather, profile.resolvedExclusionRect(), false);
    // Without a base picture the protected zone shows the picture itself.
    if (!encoder.encodeCompose(source, base ? base : source, target, params, commandBuffer)) {
        return nullptr;
    }
    buffer->setColorimetry(busColorimetry);
    return buffer;
}

}  // namespace framewell
