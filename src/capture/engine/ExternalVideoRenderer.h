#pragma once

#include "platform/media/SampleBuffer.h"

namespace framewell {

// A renderer that shows phone and link frames in one preview view. It keeps
// at most one frame waiting (a one-slot mailbox) and presents on its own
// queue, so submitting is cheap from any thread. The preview widgets
// implement it; the engine holds renderers weakly.
class ExternalVideoRenderer {
public:
    virtual ~ExternalVideoRenderer() = default;

    // One decoded frame, shown `delaySeconds` after its arrival (0 = at once).
    // Ignored while the renderer does not accept frames.
    virtual void submit(const platform::SampleBuffer& sample, double delaySeconds) = 0;
    // Starts or stops taking frames; `flush` empties the mailbox and clears
    // the picture to black.
    virtual void setAcceptsFrames(bool accept, bool flush) = 0;
};

}  // namespace framewell
