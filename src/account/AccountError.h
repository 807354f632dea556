#pragma once

#include "platform/RawValue.h"

#include <QString>

namespace framewell {

// The one failure type of every account-backed operation. Each case has a
// stable code text that does not depend on the user's language: what log
// lines carry and what the account screens turn into a text key.
//
// Two cases carry a text (serverError, unknown), so this is a small value
// type around the case enumeration rather than a bare enum; the plain cases
// read like enumerators all the same:
//     AccountError e = AccountError::regionMismatch;
//     if (e == AccountError::cancelled) ...
//     switch (e.errorCase()) { case AccountError::tokenReused: ... }
class AccountError {
public:
    enum class Case {
        serverError,               // text: the service's failure code, or "HTTP " and the status
        unknown,                   // text: a description
        tokenInactive,
        regionMismatch,
        reauthRequired,
        invalidClient,
        invalidRequest,
        secureStorageUnavailable,
        tokenReused,
        rateLimited,
        network,
        cancelled,
    };
    static constexpr Case tokenInactive = Case::tokenInactive;
    static constexpr Case regionMismatch = Case::regionMismatch;
    static constexpr Case reauthRequired = Case::reauthRequired;
    static constexpr Case invalidClient = Case::invalidClient;
    static constexpr Case invalidRequest = Case::invalidRequest;
    static constexpr Case secureStorageUnavailable = Case::secureStorageUnavailable;
    static constexpr Case tokenReused = Case::tokenReused;
    static constexpr Case rateLimited = Case::rateLimited;
    static constexpr Case network = Case::network;
    static constexpr Case cancelled = Case::cancelled;

    AccountError(Case c) : case_(c) {}  // NOLINT(google-explicit-constructor): reads like an enumerator
    static AccountError serverError(QString text) { return AccountError(Case::serverError, std::move(text)); }
    static AccountError unknown(QString description) { return AccountError(Case::unknown, std::move(description)); }

    Case errorCase() const { return case_; }
    // The payload of serverError and unknown; empty for the other cases.
    const QString& text() const { return text_; }

    // The stable code: the table's code for a plain case, "UNKNOWN" for
    // unknown, and for serverError its text when that is one of the sign-in
    // codes the screens explain, else "RAVIK_SERVER_ERROR". Never empty.
    QString code() const;

    // The localisation key of the text shown for this error.
    QString textKey() const;

    // Same case and, for the two cases that carry one, the same text.
    friend bool operator==(const AccountError& a, const AccountError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_;
    }

private:
    AccountError(Case c, QString text) : case_(c), text_(std::move(text)) {}

    Case case_;
    QString text_;
};

// Codes of the cases without a text. serverError's code depends on its text.
inline constexpr RawValueTable<AccountError::Case, 11> accountErrorCodes{{
    {AccountError::Case::unknown, "UNKNOWN"},
    {AccountError::Case::tokenInactive, "TOKEN_INACTIVE"},
    {AccountError::Case::regionMismatch, "AUTH_REGION_MISMATCH"},
    {AccountError::Case::reauthRequired, "AUTH_REAUTH_REQUIRED"},
    {AccountError::Case::invalidClient, "INVALID_CLIENT"},
    {AccountError::Case::invalidRequest, "INVALID_REQUEST"},
    {AccountError::Case::secureStorageUnavailable, "SECURE_STORAGE_UNAVAILABLE"},
    {AccountError::Case::tokenReused, "TOKEN_REUSED"},
    {AccountError::Case::rateLimited, "ravik_auth_rate_limited"},  // lower case, as the service spells it
    {AccountError::Case::network, "NETWORK"},
    {AccountError::Case::cancelled, "CANCELLED"},
}};

}  // namespace framewell
