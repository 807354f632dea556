#include "account/AccountTokenProvider.h"

#include "account/SignedOutAccountTokenProvider.h"

#include <atomic>

namespace framewell {

namespace {
std::atomic<AccountTokenProvider*> installedProvider{nullptr};
}

AccountTokenProvider& AccountTokenProvider::shared() {
    if (AccountTokenProvider* provider = installedProvider.load(std::memory_order_acquire)) {
        return *provider;
    }
    static SignedOutAccountTokenProvider standIn;
    return standIn;
}

AccountTokenProvider* AccountTokenProvider::setShared(AccountTokenProvider* provider) {
    return installedProvider.exchange(provider, std::memory_order_acq_rel);
}

}  // namespace framewell
