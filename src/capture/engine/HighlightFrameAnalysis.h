#pragma once

#include "capture/engine/FrameAnalysisSource.h"

#include <QString>

#include <functional>
#include <memory>

namespace framewell {

namespace platform {
class PixelBuffer;
}

// The highlight detection as the engine's frame paths see it: which kinds of
// analysis are wanted, the visual check and classification of one frame, and
// the audio-spike trigger. The highlight work implements it; until then the
// engine uses the idle analysis below, which wants nothing.
//
// Threads: every call may come from any queue and must be thread-safe. A
// result is committed only while the source's lease is still current.
class HighlightFrameAnalysis {
public:
    // The highlight switches as one consistent copy.
    struct Demand {
        bool wantsFrames = false;      // detection on, with visual detection or the replay ring
        bool visualEnabled = false;
        bool classifierEnabled = false;
        bool audioEnabled = false;
    };

    virtual ~HighlightFrameAnalysis() = default;

    virtual Demand demand() const = 0;
    virtual void analyzeFrame(const FrameAnalysisSourceLease& source, const std::shared_ptr<platform::PixelBuffer>& frame,
                              double now, bool detectVisualHighlight, bool classifyHighlight) = 0;
    virtual void handleAudioSpike(const FrameAnalysisSourceLease& source, double level) = 0;

    // One game event the classifier found in a frame.
    struct ClassifierEvent {
        QString type;
        QString source;
        double confidence = 0;
        double time = 0;  // host media seconds
    };
    using ClassifierCompletion = std::function<void(const ClassifierEvent& event)>;
    // The capture path's single steps (the engine checks the lease before
    // each call): the visual-change check of one frame, the classifier run
    // on one frame (each event found goes to `completion`, on any thread;
    // nothing while the classifier is busy or not loaded), and a classified
    // event of a source that is still current. No highlight side: nothing.
    virtual void handleVisualChange(const std::shared_ptr<platform::PixelBuffer>& /*frame*/,
                                    const FrameAnalysisSourceLease& /*source*/) {}
    virtual void classify(const std::shared_ptr<platform::PixelBuffer>& /*frame*/,
                          ClassifierCompletion /*completion*/) {}
    virtual void handleClassifierEvent(const ClassifierEvent& /*event*/, const FrameAnalysisSourceLease& /*source*/) {}
};

// No highlight detection attached.
class IdleHighlightFrameAnalysis final : public HighlightFrameAnalysis {
public:
    Demand demand() const override { return {}; }
    void analyzeFrame(const FrameAnalysisSourceLease&, const std::shared_ptr<platform::PixelBuffer>&, double, bool,
                      bool) override {}
    void handleAudioSpike(const FrameAnalysisSourceLease&, double) override {}
};

}  // namespace framewell
