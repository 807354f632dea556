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

QCoro::Task<std::expected<void, UserDataSyncError>> UserDataCoordinator::setValue(UserDataReplicaContext context,
                                                                                   QString kind, QString key,
                                                                                   UserDataValue value) {
    if (!state_.context || *state_.context != context) {
        co_return std::unexpected(UserDataSyncError::staleContext);
    }
    if (kind == QLatin1String("preferences")) {
        state_.preferences.insert(key, std::move(value));
        ++revision_;
        emit changed();
    }
    co_return {};
}

void UserDataCoordinator::setStandInState(UserDataUIState state, qint64 revision) {
    state_ = std::move(state);
    revision_ = revision;
    emit changed();
}

}  // namespace framewell
