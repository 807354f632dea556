#pragma once

#include "capture/engine/CaptureOutputCallbackGate.h"
#include "capture/engine/ExternalSourceLease.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>

namespace framewell {

namespace platform {
class PixelBuffer;
}

// Ties an analysed capture-device frame to the output callback and the
// source generation that produced it.
struct LocalFrameAnalysisLease {
    CaptureOutputCallbackGate::Lease callback;
    std::uint64_t sourceGeneration = 0;

    friend bool operator==(const LocalFrameAnalysisLease&, const LocalFrameAnalysisLease&) = default;
};

// The source that analysis state belongs to; state of another identity is
// discarded. A local source is named by its callback and source generations,
// an external one by its lease.
class FrameAnalysisSourceIdentity {
public:
    struct Local {
        std::uint64_t callbackGeneration = 0;
        std::uint64_t sourceGeneration = 0;

        friend bool operator==(const Local&, const Local&) = default;
    };

    static FrameAnalysisSourceIdentity local(std::uint64_t callbackGeneration, std::uint64_t sourceGeneration) {
        return FrameAnalysisSourceIdentity(Local{callbackGeneration, sourceGeneration});
    }
    static FrameAnalysisSourceIdentity external(ExternalSourceLease lease) {
        return FrameAnalysisSourceIdentity(lease);
    }

    bool isLocal() const { return std::holds_alternative<Local>(value_); }
    // The payload of the matching case, nullptr for the other.
    const Local* localSource() const { return std::get_if<Local>(&value_); }
    const ExternalSourceLease* externalLease() const { return std::get_if<ExternalSourceLease>(&value_); }

    friend bool operator==(const FrameAnalysisSourceIdentity&, const FrameAnalysisSourceIdentity&) = default;

private:
    explicit FrameAnalysisSourceIdentity(std::variant<Local, ExternalSourceLease> value) : value_(value) {}
    std::variant<Local, ExternalSourceLease> value_;
};

// The source of a frame handed to analysis, with the lease that must still be
// current when its result is committed.
class FrameAnalysisSourceLease {
public:
    static FrameAnalysisSourceLease local(LocalFrameAnalysisLease lease) { return FrameAnalysisSourceLease(lease); }
    static FrameAnalysisSourceLease external(ExternalSourceLease lease) { return FrameAnalysisSourceLease(lease); }

    bool isLocal() const { return std::holds_alternative<LocalFrameAnalysisLease>(value_); }
    const LocalFrameAnalysisLease* localLease() const { return std::get_if<LocalFrameAnalysisLease>(&value_); }
    const ExternalSourceLease* externalLease() const { return std::get_if<ExternalSourceLease>(&value_); }

    // The identity that analysis state produced from this source carries.
    FrameAnalysisSourceIdentity identity() const {
        return std::visit(
            [](const auto& lease) {
                if constexpr (std::is_same_v<std::decay_t<decltype(lease)>, LocalFrameAnalysisLease>) {
                    return FrameAnalysisSourceIdentity::local(lease.callback.generation, lease.sourceGeneration);
                } else {
                    return FrameAnalysisSourceIdentity::external(lease);
                }
            },
            value_);
    }

    friend bool operator==(const FrameAnalysisSourceLease&, const FrameAnalysisSourceLease&) = default;

private:
    explicit FrameAnalysisSourceLease(std::variant<LocalFrameAnalysisLease, ExternalSourceLease> value)
        : value_(value) {}
    std::variant<LocalFrameAnalysisLease, ExternalSourceLease> value_;
};

// One job of the local frame-analysis gate: a capture-device frame and what
// to do with it.
struct LocalFrameAnalysisRequest {
    std::shared_ptr<platform::PixelBuffer> pixelBuffer;
    LocalFrameAnalysisLease lease;
    bool cacheFrame = false;
    bool detectVisualHighlight = false;
    bool classifyHighlight = false;

    // A newer request folded into the one already waiting: the newer frame
    // and lease, and every kind of work that either of them asked for.
    static LocalFrameAnalysisRequest merged(LocalFrameAnalysisRequest pending, LocalFrameAnalysisRequest newer) {
        newer.cacheFrame = newer.cacheFrame || pending.cacheFrame;
        newer.detectVisualHighlight = newer.detectVisualHighlight || pending.detectVisualHighlight;
        newer.classifyHighlight = newer.classifyHighlight || pending.classifyHighlight;
        return newer;
    }
};

}  // namespace framewell
