#include "account/AccountError.h"

#include <gtest/gtest.h>

#include <expected>
#include <ostream>

namespace framewell {
static void PrintTo(const AccountError& error, std::ostream* out) {
    *out << error.code().toStdString();
    if (!error.text().isEmpty()) {
        *out << " (" << error.text().toStdString() << ')';
    }
}
}  // namespace framewell

using namespace framewell;

namespace {

TEST(AccountError, EveryCaseHasItsStableCode) {
    const std::pair<AccountError, const char*> cases[] = {
        {AccountError::tokenInactive, "TOKEN_INACTIVE"},
        {AccountError::regionMismatch, "AUTH_REGION_MISMATCH"},
        {AccountError::reauthRequired, "AUTH_REAUTH_REQUIRED"},
        {AccountError::invalidClient, "INVALID_CLIENT"},
        {AccountError::invalidRequest, "INVALID_REQUEST"},
        {AccountError::secureStorageUnavailable, "SECURE_STORAGE_UNAVAILABLE"},
        {AccountError::tokenReused, "TOKEN_REUSED"},
        {AccountError::rateLimited, "ravik_auth_rate_limited"},
        {AccountError::network, "NETWORK"},
        {AccountError::cancelled, "CANCELLED"},
        {AccountError::unknown(QStringLiteral("disk on fire")), "UNKNOWN"},
        // The sign-in codes the screens explain keep their text ...
        {AccountError::serverError(QStringLiteral("ravik_auth_bad_code")), "ravik_auth_bad_code"},
        {AccountError::serverError(QStringLiteral("ravik_auth_bad_email")), "ravik_auth_bad_email"},
        {AccountError::serverError(QStringLiteral("ravik_auth_email_failed")), "ravik_auth_email_failed"},
        {AccountError::serverError(QStringLiteral("AUTH_CODE_SEND_FAILED")), "AUTH_CODE_SEND_FAILED"},
        // ... everything else collapses, compared case-sensitively.
        {AccountError::serverError(QStringLiteral("RAVIK_AUTH_BAD_EMAIL")), "RAVIK_SERVER_ERROR"},
        {AccountError::serverError(QStringLiteral("HTTP 418")), "RAVIK_SERVER_ERROR"},
        {AccountError::serverError(QString()), "RAVIK_SERVER_ERROR"},
    };
    for (const auto& [error, code] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(error.code(), QString::fromUtf8(code));
    }
}

TEST(AccountError, EqualityComparesCaseAndText) {
    EXPECT_EQ(AccountError(AccountError::cancelled), AccountError::cancelled);
    EXPECT_NE(AccountError(AccountError::cancelled), AccountError::reauthRequired);
    EXPECT_NE(AccountError::unknown(QStringLiteral("a")), AccountError::unknown(QStringLiteral("b")));
    EXPECT_NE(AccountError::serverError(QStringLiteral("x")), AccountError::unknown(QStringLiteral("x")));
    EXPECT_EQ(AccountError::serverError(QStringLiteral("x")), AccountError::serverError(QStringLiteral("x")));
    // Payload kept unchanged even where the code collapses.
    EXPECT_EQ(AccountError::serverError(QStringLiteral("HTTP 418")).text(), QStringLiteral("HTTP 418"));
}

TEST(AccountError, WorksAsTheErrorOfAnExpected) {
    const std::expected<int, AccountError> failed = std::unexpected(AccountError::regionMismatch);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), AccountError::regionMismatch);
    switch (failed.error().errorCase()) {
    case AccountError::regionMismatch: SUCCEED(); break;
    default: ADD_FAILURE() << "wrong case";
    }
}

TEST(AccountError, TextKeyFollowsTheCode) {
    const std::pair<AccountError, const char*> cases[] = {
        {AccountError::secureStorageUnavailable, "account.storage_unavailable"},
        {AccountError::network, "account.error.network"},
        {AccountError::rateLimited, "account.error.rate.limited"},
        {AccountError::serverError(QStringLiteral("ravik_auth_bad_code")), "account.error.invalid.code"},
        {AccountError::serverError(QStringLiteral("ravik_auth_bad_email")), "account.error.invalid.email"},
        {AccountError::serverError(QStringLiteral("AUTH_CODE_SEND_FAILED")), "account.error.code_send_failed"},
        {AccountError::serverError(QStringLiteral("HTTP 500")), "account.sign_in_failed"},
        {AccountError::regionMismatch, "account.sign_in_failed"},
    };
    for (const auto& [error, key] : cases) {
        SCOPED_TRACE(error.code().toStdString());
        EXPECT_EQ(error.textKey(), QString::fromUtf8(key));
    }
}

}  // namespace
