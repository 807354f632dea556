#include "account/UserDataCoordinator.h"

namespace framewell {

UserDataCoordinator::UserDataCoordinator(QObject* parent) : QObject(parent) {}

UserDataCoordinator& UserDataCoordinator::shared() {
    static UserDataCoordinator* const instance = new UserDataCoordinator;  // lives until the process ends
    return *instance;
}

QCoro::Task<bool> UserDataCoordinator::finishActivity(UserDataActivityFinishIntent /*intent*/, QDateTime /*date*/,
                                                      std::chrono::nanoseconds /*uptime*/) {
    co_return true;
}

void UserDataCoordinator::setStandInState(UserDataUIState state, qint64 revision) {
    state_ = std::move(state);
    revision_ = revision;
    emit changed();
}

}  // namespace framewell
