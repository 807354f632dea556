#pragma once

#include <QString>

#include <QtGlobal>

namespace framewell {

// The access token, the account it belongs to and the session revision, read
// together under the token provider's lock so the three belong together.
struct AccountSessionSnapshot {
    QString accessToken;  // may be empty text: held, but empty
    QString accountID;
    quint64 revision = 0;

    friend bool operator==(const AccountSessionSnapshot&, const AccountSessionSnapshot&) = default;
};

}  // namespace framewell
