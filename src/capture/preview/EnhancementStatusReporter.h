#pragma once

#include "capture/preview/EnhancementRendererStatus.h"
#include "imaging/enhancement/EnhancementLiveTelemetry.h"

#include <QStringList>

#include <optional>

namespace framewell {

// Where the preview surface and the enhancement renderer report the chain's
// status, stages and telemetry. The enhancement controller installs itself at
// start; before that, and in tests that install nothing, reports go nowhere.
// Every entry may be called from any thread and returns at once.
class EnhancementStatusReporter {
public:
    virtual ~EnhancementStatusReporter() = default;

    virtual void postRendererStatus(const EnhancementRendererStatus& status) = 0;
    virtual void postActiveStages(const QStringList& stages) = 0;
    virtual void postTelemetry(const std::optional<EnhancementLiveTelemetry>& telemetry) = 0;

    // The installed reporter, or null. Any thread.
    static EnhancementStatusReporter* installed();
    // Installs `reporter` (null removes it); the reporter must outlive its
    // installation. Main thread.
    static void install(EnhancementStatusReporter* reporter);
};

}  // namespace framewell
