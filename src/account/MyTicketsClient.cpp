#include "account/MyTicketsClient.h"

#include <QUuid>

namespace framewell {

namespace {

// Exactly the lower-case, hyphenated, brace-less text of a UUID: no spaces,
// no upper case, no braces.
bool isCanonicalLowerCaseUuid(const QString& text) {
    const QUuid uuid = QUuid::fromString(text);
    return uuid.toString(QUuid::WithoutBraces) == text;
}

}  // namespace

std::optional<MyTicketsClient::SessionContext> MyTicketsClient::currentSessionContext(
    const AccountTokenProvider& provider) {
    if (const std::optional<AccountSessionSnapshot> snapshot = provider.currentSessionSnapshot()) {
        if (!isCanonicalLowerCaseUuid(snapshot->accountID)) {
            return std::nullopt;
        }
        return SessionContext{snapshot->accountID, snapshot->revision};
    }
    // No snapshot: either signed out, or a token without an account id (a
    // session being set up). Only a stable revision around a missing token
    // makes a guest; a sign-in in between moves the revision on.
    const quint64 before = provider.sessionRevision();
    if (provider.accessToken().has_value()) {
        return std::nullopt;
    }
    const quint64 after = provider.sessionRevision();
    if (before != after) {
        return std::nullopt;
    }
    return SessionContext{std::nullopt, after};
}

bool MyTicketsClient::isSessionCurrent(const SessionContext& context, const AccountTokenProvider& provider) {
    const std::optional<SessionContext> current = currentSessionContext(provider);
    return current.has_value() && *current == context;
}

}  // namespace framewell
