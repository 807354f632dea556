#include "firmware/HubFirmwareWorker.h"

#include "platform/Scheduler.h"

namespace framewell {

void HubFirmwareWorker::launchRequest(const QString& /*command*/, const QJsonObject& /*arguments*/,
                                      ProgressHandler /*progress*/, Completion completion) {
    platform::Scheduler::main().post([completion = std::move(completion)] {
        if (completion) {
            completion(std::unexpected(HubFirmwareFailure{HubFirmwareError{QString::fromLatin1(unavailableCode), false}}));
        }
    });
}

}  // namespace framewell
