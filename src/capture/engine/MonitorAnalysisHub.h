#pragma once

#include "platform/media/SampleBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace framewell {

// The preview's monitor scopes (waveform, histogram, false colour): they
// sample the live frames now and then and analyse them on a worker of their
// own. The monitor tools register their hub when they first create it; the
// capture path only offers frames to the hub registered at that moment and
// never creates one. No hub is registered until the monitor tools exist.
class MonitorAnalysisHub {
public:
    // Asked by the hub's worker before it uses a result: whether the frame's
    // source is still current.
    using LeaseCheck = std::function<bool()>;

    virtual ~MonitorAnalysisHub() = default;

    // One frame of the capture output `outputID`; returns at once.
    virtual void submit(const platform::SampleBuffer& sample, std::uint64_t outputID, LeaseCheck leaseCheck) = 0;

    // The registered hub, read under the process-wide registry lock; none
    // when no hub is registered (or it has gone).
    static std::shared_ptr<MonitorAnalysisHub> current();
    // Makes `hub` the registered one (held weakly); null clears it.
    static void registerCurrent(const std::shared_ptr<MonitorAnalysisHub>& hub);
};

}  // namespace framewell
