#include "capture/engine/MonitorAnalysisHub.h"

#include <mutex>

namespace framewell {

namespace {

struct Registry {
    std::mutex lock;
    std::weak_ptr<MonitorAnalysisHub> current;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

std::shared_ptr<MonitorAnalysisHub> MonitorAnalysisHub::current() {
    Registry& shared = registry();
    std::lock_guard guard(shared.lock);
    return shared.current.lock();
}

void MonitorAnalysisHub::registerCurrent(const std::shared_ptr<MonitorAnalysisHub>& hub) {
    Registry& shared = registry();
    std::lock_guard guard(shared.lock);
    shared.current = hub;
}

}  // namespace framewell
