#include "account/AccountProfileStore.h"

#include "platform/MainThread.h"

namespace framewell {

AccountProfileStore::AccountProfileStore(QObject* parent) : QObject(parent) {}

AccountProfileStore& AccountProfileStore::shared() {
    static AccountProfileStore* const instance = new AccountProfileStore;  // never destroyed: read until exit
    return *instance;
}

void AccountProfileStore::setProfile(std::optional<AccountProfile> profile) {
    platform::assertMainThread();
    profile_ = std::move(profile);
    emit changed();
}

}  // namespace framewell
