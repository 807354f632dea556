#pragma once

#include "capture/recording/ProcessedFrame.h"
#include "platform/media/MediaTime.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace framewell {

class ProcessedFrameBus;
class SpatialPreviewPassEncoder;
struct EnhancementProfile;

namespace platform {
class PixelBuffer;
class PixelBufferPool;
}  // namespace platform

namespace platform::compute {
class CommandBuffer;
class Texture;
}  // namespace platform::compute

// The enhancement renderer's copies of its picture for the outputs on the
// processed-frame bus (virtual camera, recording, replay, screenshot,
// external display). For every due tap it converts the frame, inside the
// frame's own command buffer, into a BGRA buffer of the tap's size from a
// pool of that consumer; once the device has finished the frame the copies
// are published on the publish queue, in commit order.
//
// Collection and encoding run on the renderer's queue (not thread-safe);
// publish() may be called from the device's completion thread.
class SpatialProcessedFrameOutput {
public:
    // Runs a job on the serial publish queue
    // ("com.ravik.processed-frame-bus.publish").
    using PublishQueue = std::function<void(std::function<void()>)>;

    // Buffers one consumer may hold at once: more for consumers of
    // generated frames, which take two per frame.
    static constexpr int allocationThreshold = 6;
    static constexpr int highAllocationThreshold = 12;

    // The times of one frame that reached compose.
    struct Timestamps {
        platform::MediaTime sourcePTS;
        platform::MediaTime realDuration;
        platform::MediaTime generatedPTS;       // invalid: no generated copy
        platform::MediaTime generatedDuration;  // invalid with generatedPTS
    };

    struct Entry {
        ProcessedFrameConsumer consumer = ProcessedFrameConsumer::virtualCamera;
        std::shared_ptr<platform::PixelBuffer> pixelBuffer;
        bool generated = false;
    };

    // `now`: the host media clock in seconds (the bus's producedAt).
    SpatialProcessedFrameOutput(ProcessedFrameBus& bus, PublishQueue publishQueue, std::function<double()> now);
    ~SpatialProcessedFrameOutput();

    // Every frame that reaches compose, bus or not: remembers its source
    // time and gives the frame's times. A generated frame between two
    // source times 4..60 ms apart gets half the gap as its duration and
    // sits that half before the source time; the real frame then lasts the
    // same half, else the sample's own duration.
    Timestamps advance(platform::MediaTime sourcePTS, platform::MediaTime sampleDuration, bool generated);
    // After a per-epoch rebuild, a source-size change or a ladder step-down:
    // the next frame yields no generated copy.
    void invalidateLastSourcePTS();

    // Asks the bus which taps are due and encodes one copy per due tap (and
    // a generated one for taps that take them when `generated` is given and
    // the times have a generated PTS) into `commandBuffer`, each composed
    // from the picture with `base` (the unenhanced or colour-styled source)
    // fitted into the tap's size. Taps of 0 × 0 get `real`'s size; sizes
    // outside 16..8192 are skipped, as are taps whose buffer cannot be made.
    // Entries are appended to `entries` (cleared first).
    void collect(std::vector<Entry>& entries, const std::shared_ptr<platform::compute::Texture>& real,
                 const std::shared_ptr<platform::compute::Texture>& generated,
                 const std::shared_ptr<platform::compute::Texture>& base, const Timestamps& times,
                 const EnhancementProfile& profile, SpatialPreviewPassEncoder& encoder,
                 platform::compute::CommandBuffer& commandBuffer);

    // From the frame's completion: publishes the entries, in order, on the
    // publish queue. Nothing when `entries` is empty.
    void publish(std::vector<Entry> entries, bool includesColorStyle, const Timestamps& times);

    // Drops every consumer's pool (the renderer stops).
    void dropPools();
    // The pool a consumer currently holds, for tests.
    std::shared_ptr<platform::PixelBufferPool> pool(ProcessedFrameConsumer consumer) const;

private:
    struct ConsumerPool {
        std::shared_ptr<platform::PixelBufferPool> pool;
        int width = 0;
        int height = 0;
        int threshold = 0;  // the pool's buffer limit
    };
    // The consumer's pool when it has this size and limit, else a new one in
    // its place.
    std::shared_ptr<platform::PixelBufferPool> busPool(ProcessedFrameConsumer consumer, int width, int height,
                                                       int threshold);
    // `source` composed into a buffer from `pool`; none when the pool is
    // exhausted or the pass cannot be encoded.
    std::shared_ptr<platform::PixelBuffer> makeBusFrame(const std::shared_ptr<platform::compute::Texture>& source,
                                                        const std::shared_ptr<platform::compute::Texture>& base,
                                                        platform::PixelBufferPool& pool,
                                                        const EnhancementProfile& profile,
                                                        SpatialPreviewPassEncoder& encoder,
                                                        platform::compute::CommandBuffer& commandBuffer);

    // What queued publishing jobs share with this output (they may outlive
    // it): the clock, and the entry list of the last published frame, handed
    // back empty so the next frame's list needs no new storage.
    struct PublishState {
        std::function<double()> now;
        std::mutex lock;  // guards spare
        std::vector<Entry> spare;
    };

    ProcessedFrameBus& bus_;
    PublishQueue publishQueue_;
    std::shared_ptr<PublishState> publishState_;
    platform::MediaTime lastSourcePTS_ = platform::MediaTime::invalid();
    std::array<ConsumerPool, 5> pools_{};
    std::vector<ProcessedFrameTap> taps_;  // reused by every frame
};

}  // namespace framewell
