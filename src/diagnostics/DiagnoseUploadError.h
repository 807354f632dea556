#pragma once

#include "account/AccountError.h"
#include "platform/HttpClient.h"

#include <QString>

#include <optional>

namespace framewell {

// Every way an upload operation can fail. What the user sees is
// `description()`.
struct DiagnoseUploadError {
    enum class Kind {
        cancelled,  // the operation is no longer current (cancelled, superseded, session changed)
        file,       // a file step of the bundle failed
        archive,    // the ZIP writer refused the folder
        service,    // the service's answer ("ovdk.upload" domain, code = HTTP status or -1)
        account,    // the account token provider or a token check failed
        transport,  // no answer: connection, TLS, timeout, transport cancel
    };
    static constexpr const char* uploadDomain = "ovdk.upload";

    Kind kind = Kind::file;
    int code = 0;               // service: HTTP status, or -1 for "no http response"
    QString message;            // service, file, archive: the description
    std::optional<AccountError> accountError;
    std::optional<platform::HttpError> transportError;

    QString description() const;
};

}  // namespace framewell
