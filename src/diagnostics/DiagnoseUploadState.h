#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace framewell {

// What the get-help dialog shows of an upload. Equality compares the case
// and every payload.
struct DiagnoseUploadState {
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Loading {
        double progress = 0;
        friend bool operator==(const Loading&, const Loading&) = default;
    };
    struct Partial {
        double progress = 0;
        bool retrying = false;
        friend bool operator==(const Partial&, const Partial&) = default;
    };
    struct Success {
        QString ticketID;
        qint64 sizeBytes = 0;
        friend bool operator==(const Success&, const Success&) = default;
    };
    struct Error {
        QString message;
        std::optional<QString> localZipURL;
        friend bool operator==(const Error&, const Error&) = default;
    };

    std::variant<Idle, Loading, Partial, Success, Error> value = Idle{};

    friend bool operator==(const DiagnoseUploadState&, const DiagnoseUploadState&) = default;
};

}  // namespace framewell
