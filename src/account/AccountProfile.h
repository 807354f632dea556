#pragma once

#include <QString>

namespace framewell {

// The signed-in user's profile as the account service describes it. Only the
// fields that the rest of the application reads so far; the account client
// adds the others (member code, names, e-mail, avatar, identities).
struct AccountProfile {
    QString accountID;   // canonical lower-case UUID text when it comes from the service
    QString homeRegion;  // raw text of an AccountRegion, such as "global"; kept as sent

    friend bool operator==(const AccountProfile&, const AccountProfile&) = default;
};

}  // namespace framewell
