#pragma once

#include "platform/media/SampleBuffer.h"

#include <cstdint>
#include <optional>

namespace framewell {

// The studio's intake of the single-source engine's phone and link media.
// The studio program engine implements it; until it exists the engine uses
// the detached hub below, which takes nothing. Thread-safe: deliveries call
// it from the phone source's queues.
class StudioMacMediaHub {
public:
    virtual ~StudioMacMediaHub() = default;

    // Selects the delivery epoch that feeds the primary picture (none: no
    // external source does) and drops the latest frame it kept.
    virtual void setExternalEpoch(std::optional<std::uint64_t> epoch) = 0;
    // Keeps `sample` as the latest primary video when `epoch` is current.
    virtual void submitVideo(const platform::SampleBuffer& sample, std::uint64_t epoch) = 0;
    // Hands `sample` straight to the studio's sink when `epoch` is current
    // (the low-latency path; external audio goes this way).
    virtual void forwardVideo(const platform::SampleBuffer& sample, std::uint64_t epoch) = 0;
    // The low-latency hand-off of the primary source's audio (capture-card
    // audio passes the callback gate's generation as its epoch). A hub
    // without an audio path of its own takes it like forwardVideo().
    virtual void forwardAudio(const platform::SampleBuffer& sample, std::uint64_t epoch) {
        forwardVideo(sample, epoch);
    }
};

// No studio attached: every call is dropped.
class DetachedStudioMacMediaHub final : public StudioMacMediaHub {
public:
    void setExternalEpoch(std::optional<std::uint64_t>) override {}
    void submitVideo(const platform::SampleBuffer&, std::uint64_t) override {}
    void forwardVideo(const platform::SampleBuffer&, std::uint64_t) override {}
};

}  // namespace framewell
