#include "account/AccountError.h"

#include <array>

namespace framewell {

namespace {

// serverError texts that keep their own code because the screens explain them.
constexpr std::array<const char*, 4> explainedServerCodes{
    "ravik_auth_bad_code",
    "ravik_auth_bad_email",
    "ravik_auth_email_failed",
    "AUTH_CODE_SEND_FAILED",
};

}  // namespace

QString AccountError::code() const {
    if (case_ == Case::serverError) {
        for (const char* explained : explainedServerCodes) {
            if (text_ == QLatin1String(explained)) {
                return text_;
            }
        }
        return QStringLiteral("RAVIK_SERVER_ERROR");
    }
    return rawValueIn(accountErrorCodes, case_);
}

QString AccountError::textKey() const {
    const QString c = code();
    if (c == QLatin1String("SECURE_STORAGE_UNAVAILABLE")) {
        return QStringLiteral("account.storage_unavailable");
    }
    if (c == QLatin1String("ravik_auth_bad_code")) {
        return QStringLiteral("account.error.invalid.code");
    }
    if (c == QLatin1String("ravik_auth_bad_email")) {
        return QStringLiteral("account.error.invalid.email");
    }
    if (c == QLatin1String("ravik_auth_email_failed") || c == QLatin1String("AUTH_CODE_SEND_FAILED")) {
        return QStringLiteral("account.error.code_send_failed");
    }
    if (c == QLatin1String("ravik_auth_rate_limited")) {
        return QStringLiteral("account.error.rate.limited");
    }
    if (c == QLatin1String("NETWORK")) {
        return QStringLiteral("account.error.network");
    }
    return QStringLiteral("account.sign_in_failed");
}

}  // namespace framewell
