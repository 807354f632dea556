#pragma once

#include "platform/media/SampleBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

namespace framewell::platform {

// Decodes Motion-JPEG pictures on a few worker threads, each with a decoder
// of its own, and hands the decoded samples on in the order they were
// submitted. Submitting copies the compressed picture once into one of a
// fixed number of slots and returns at once: a caller (a capture thread)
// never waits on a decode. While every slot is taken a picture is dropped
// and counted, never queued. Pictures that do not decode are skipped and
// counted; the order of the others is kept.
//
// Samples are delivered on the worker threads, one at a time. Nothing is
// delivered once stop() has returned; stop() may be called from the
// delivery callback itself.
class MjpegDecodePool final {
public:
    using Delivery = std::function<void(const SampleBuffer& sample)>;

    // `workers` threads (at least one) and `slotCount` pictures submitted but
    // not yet delivered (at least `workers`).
    MjpegDecodePool(int workers, int slotCount, Delivery deliver);
    ~MjpegDecodePool();
    MjpegDecodePool(const MjpegDecodePool&) = delete;
    MjpegDecodePool& operator=(const MjpegDecodePool&) = delete;

    // False when the library has no usable JPEG decoder.
    bool isValid() const;

    // Queues `jpeg` for decoding into `sample.pixelBuffer` (NV12, the size
    // the picture is delivered at); the sample goes out as it is given once
    // its picture is decoded. False, counting a drop, when every slot is
    // taken or the pool has stopped.
    bool submit(std::span<const std::byte> jpeg, SampleBuffer sample);

    // Pictures dropped because every slot was taken.
    std::uint64_t droppedWhileFull() const;
    // Pictures that did not decode.
    std::uint64_t failedToDecode() const;

    // Ends the workers; pictures not yet delivered are discarded.
    void stop();

    // A worker count for this machine: its processors, up to `maximum`.
    static int defaultWorkerCount(int maximum = 8);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace framewell::platform
