#pragma once

#include "account/UserDataUIState.h"

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace framewell {

class UserDataCoordinator;

// Sends the account-scoped preference choices to the user-data coordinator in
// the background. Per key one write is in flight at a time; a choice made
// meanwhile waits and replaces any choice still waiting, so the account ends
// with the last choice even when the coordinator answers out of order. A
// refused write (stale context, replica off) is dropped without a word.
// Nobody awaits the writes. Main thread.
class AccountPreferencePushes {
public:
    explicit AccountPreferencePushes(UserDataCoordinator& coordinator);

    // The process's: every window's choices for one key go through one queue.
    static AccountPreferencePushes& shared();

    void push(const UserDataReplicaContext& context, const QString& key, UserDataValue value);

    // Whether a write of `key` is in flight.
    bool isSending(const QString& key) const;

private:
    struct Write {
        UserDataReplicaContext context;
        UserDataValue value;
    };
    struct Slot {
        bool sending = false;
        std::optional<Write> waiting;
    };
    struct Queues {
        UserDataCoordinator& coordinator;
        QHash<QString, Slot> byKey;
    };
    static void sendNext(const std::shared_ptr<Queues>& queues, const QString& key);

    // Shared with the writes in flight, which may outlive this object.
    std::shared_ptr<Queues> queues_;
};

}  // namespace framewell
