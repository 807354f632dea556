#pragma once

#include <QString>

namespace framewell::platform {

// Why a stored or received record could not be read. `key` names the field
// at fault (empty when the input as a whole is unusable).
struct DecodeError {
    enum class Code { missingKey, wrongType, invalidValue };

    Code code = Code::invalidValue;
    QString key;

    // For logs: "missing key \"id\"", "wrong type for key \"name\"", ...
    QString describe() const {
        switch (code) {
        case Code::missingKey:
            return QStringLiteral("missing key \"%1\"").arg(key);
        case Code::wrongType:
            return QStringLiteral("wrong type for key \"%1\"").arg(key);
        case Code::invalidValue:
            break;
        }
        return QStringLiteral("invalid value for key \"%1\"").arg(key);
    }

    friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

}  // namespace framewell::platform

namespace framewell {
using platform::DecodeError;
}  // namespace framewell
