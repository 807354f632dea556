#include "ui/preferences/AccountPreferencePushes.h"

#include "account/UserDataCoordinator.h"

#include <QCoro/QCoroTask>

#include <utility>

namespace framewell {

AccountPreferencePushes::AccountPreferencePushes(UserDataCoordinator& coordinator)
    : queues_(std::make_shared<Queues>(Queues{coordinator, {}})) {}

AccountPreferencePushes& AccountPreferencePushes::shared() {
    static AccountPreferencePushes* const instance =
        new AccountPreferencePushes(UserDataCoordinator::shared());  // lives until the process ends
    return *instance;
}

void AccountPreferencePushes::push(const UserDataReplicaContext& context, const QString& key, UserDataValue value) {
    Slot& slot = queues_->byKey[key];
    slot.waiting = Write{context, std::move(value)};
    if (!slot.sending) {
        sendNext(queues_, key);
    }
}

bool AccountPreferencePushes::isSending(const QString& key) const {
    const auto found = queues_->byKey.constFind(key);
    return found != queues_->byKey.constEnd() && found->sending;
}

void AccountPreferencePushes::sendNext(const std::shared_ptr<Queues>& queues, const QString& key) {
    Slot& slot = queues->byKey[key];
    if (!slot.waiting) {
        slot.sending = false;
        return;
    }
    Write write = *std::exchange(slot.waiting, std::nullopt);
    slot.sending = true;
    UserDataCoordinator& coordinator = queues->coordinator;
    // The outcome only releases the key: a refusal leaves the account's value
    // as the coordinator publishes it. The slot is looked up again there, as
    // other keys may have been added meanwhile.
    QCoro::connect(coordinator.setValue(std::move(write.context), QStringLiteral("preferences"), key,
                                        std::move(write.value)),
                   &coordinator, [queues, key](const std::expected<void, UserDataSyncError>&) { sendNext(queues, key); });
}

}  // namespace framewell
