#pragma once

#include "account/AccountRegion.h"

#include <QUrl>

namespace framewell {

// Where the account service of one region answers.
struct AccountEndpoint {
    AccountRegion region = AccountRegion::global;
    QUrl apiBaseURL;

    friend bool operator==(const AccountEndpoint&, const AccountEndpoint&) = default;
};

}  // namespace framewell
