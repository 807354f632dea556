#pragma once

#include "account/AccountTokenProvider.h"

#include <QString>

#include <optional>

namespace framewell {

// The support-ticket client. So far: the account context that support
// requests (tickets, diagnostics uploads) are made in, and whether it is
// still current.
class MyTicketsClient {
public:
    // Signed-in account or guest, with the token provider's session revision.
    struct SessionContext {
        std::optional<QString> accountID;  // canonical lower-case UUID text; absent for a guest
        quint64 revision = 0;

        friend bool operator==(const SessionContext&, const SessionContext&) = default;
    };

    // The account context now: the signed-in account when a token and an
    // account id in canonical lower-case UUID form are held; a guest when no
    // token is held and the revision stayed the same across the reading;
    // none (undetermined) otherwise, e.g. while the session is changing or
    // when the held account id is not canonical. Never fails.
    static std::optional<SessionContext> currentSessionContext(
        const AccountTokenProvider& provider = AccountTokenProvider::shared());

    // The current context is determined and equals `context`.
    static bool isSessionCurrent(const SessionContext& context,
                                 const AccountTokenProvider& provider = AccountTokenProvider::shared());
};

}  // namespace framewell
