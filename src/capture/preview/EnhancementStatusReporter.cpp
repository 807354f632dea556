#include "capture/preview/EnhancementStatusReporter.h"

#include <atomic>

namespace framewell {

namespace {
std::atomic<EnhancementStatusReporter*>& installedReporter() {
    static std::atomic<EnhancementStatusReporter*> reporter{nullptr};
    return reporter;
}
}  // namespace

EnhancementStatusReporter* EnhancementStatusReporter::installed() {
    return installedReporter().load(std::memory_order_acquire);
}

void EnhancementStatusReporter::install(EnhancementStatusReporter* reporter) {
    installedReporter().store(reporter, std::memory_order_release);
}

}  // namespace framewell
