#pragma once

#include "account/AccountEndpoint.h"
#include "account/AccountError.h"
#include "account/AccountRegion.h"

#include <QUrl>

#include <expected>

namespace framewell {

// Knows the account service's base URL of each region. The addresses are
// build settings; a region without one is not deployed in this build.
class AccountEndpointResolver {
public:
    AccountEndpointResolver(QUrl globalAPIBaseURL, QUrl cnAPIBaseURL);

    // The resolver of this build's account settings (empty: not deployed).
    static AccountEndpointResolver fromBundle();

    // The region's endpoint; fails when its base URL is missing or is not an
    // https URL with a host (and without user information).
    std::expected<AccountEndpoint, AccountError> resolveEndpoint(AccountRegion region) const;

private:
    QUrl globalAPIBaseURL_;
    QUrl cnAPIBaseURL_;
};

}  // namespace framewell
