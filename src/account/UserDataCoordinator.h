#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace framewell {

// The account whose user data a state or an activity belongs to.
struct UserDataReplicaContext {
    QString accountID;
    QString region;
    friend bool operator==(const UserDataReplicaContext&, const UserDataReplicaContext&) = default;
};

// What the coordinator publishes for views; the fields the shell reads.
struct UserDataUIState {
    bool accountScoped = false;
    std::optional<UserDataReplicaContext> context;
};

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

    void setStandInState(UserDataUIState state, qint64 revision);

signals:
    void changed();

private:
    UserDataUIState state_;
    qint64 revision_ = 0;
};

}  // namespace framewell
