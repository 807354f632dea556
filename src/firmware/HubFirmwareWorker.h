#pragma once

#include <QJsonObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <variant>

namespace framewell {

// The hub firmware worker's own error value.
struct HubFirmwareError {
    QString code;
    std::optional<bool> executionStarted;

    friend bool operator==(const HubFirmwareError&, const HubFirmwareError&) = default;
};

// How a request ended: the worker's result dictionary, or a failure that is
// either the worker's error or another failure (described for logs).
using HubFirmwareFailure = std::variant<HubFirmwareError, QString>;
using HubFirmwareResult = std::expected<QJsonObject, HubFirmwareFailure>;

// Runs one request of the hub firmware worker.
//
// The worker program is not part of this build yet: every request ends with
// the error "worker_unavailable" and nothing touches a device.
class HubFirmwareWorker {
public:
    using ProgressHandler = std::function<void(const QJsonObject& progress)>;
    using Completion = std::function<void(const HubFirmwareResult& result)>;

    static constexpr const char* unavailableCode = "worker_unavailable";

    // Calls `completion` exactly once, never before this call has returned
    // (from the main scheduler).
    static void launchRequest(const QString& command, const QJsonObject& arguments, ProgressHandler progress,
                              Completion completion);
};

}  // namespace framewell
