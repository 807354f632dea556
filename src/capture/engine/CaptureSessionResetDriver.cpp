#include "capture/engine/CaptureSessionResetDriver.h"

#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"

#include <utility>

namespace framewell {

CaptureSessionResetDriver::CaptureSessionResetDriver(std::shared_ptr<platform::SerialQueue> lifecycleQueue,
                                                     platform::Scheduler& completionScheduler)
    : lifecycleQueue_(std::move(lifecycleQueue)), completionScheduler_(&completionScheduler) {}

void CaptureSessionResetDriver::run(Steps steps, std::function<void()> stopSession) {
    lifecycleQueue_->async([steps = std::move(steps), stopSession = std::move(stopSession),
                            completion = completionScheduler_]() mutable {
        if (steps.stop) {
            steps.stop(stopSession ? stopSession : std::function<void()>([] {}));
        }
        if (steps.drain) {
            steps.drain();
        }
        completion->post([install = std::move(steps.install), finish = std::move(steps.finish)] {
            if (install) {
                install();
            }
            if (finish) {
                finish();
            }
        });
    });
}

}  // namespace framewell
