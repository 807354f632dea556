#pragma once

#include "account/UserDataUIState.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <expected>
#include <optional>

namespace framewell {

// Why a synced value was not taken: the context is no longer the current
// one, or the account's replica is turned off.
enum class UserDataSyncError { staleContext, replicaDisabled };

// The open play activity to close when the application ends.
struct UserDataActivityFinishIntent {
    std::optional<UserDataReplicaContext> context;
    qint64 revision = 0;
};

// The process-wide user-data coordinator. Stand-in until user-data sync is
// built: it publishes a state tests can set and closes activity at once.
class UserDataCoordinator : public QObject {
    Q_OBJECT
public:
    explicit UserDataCoordinator(QObject* parent = nullptr);

    static UserDataCoordinator& shared();

    const UserDataUIState& state() const { return state_; }
    qint64 revision() const { return revision_; }

    // Closes the open play activity when the intent's revision and context
    // match; answers whether its local persistence finished.
    virtual QCoro::Task<bool> finishActivity(UserDataActivityFinishIntent intent, QDateTime date,
                                             std::chrono::nanoseconds uptime);

    // Stores `value` under `key` of `kind` in the account's synced data and
    // publishes the new state. Refused unless `context` is the current one.
    // The stand-in keeps "preferences" entries in the published state.
    virtual QCoro::Task<std::expected<void, UserDataSyncError>> setValue(UserDataReplicaContext context, QString kind,
                                                                         QString key, UserDataValue value);

    void setStandInState(UserDataUIState state, qint64 revision);

signals:
    void changed();

private:
    UserDataUIState state_;
    qint64 revision_ = 0;
};

}  // namespace framewell
