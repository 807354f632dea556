#pragma once

#include "account/AccountEndpoint.h"
#include "account/AccountEndpointResolver.h"
#include "account/AccountError.h"
#include "account/AccountRegion.h"
#include "account/OAuthClient.h"
#include "app/FileLogger.h"
#include "firmware/HubFirmwareWorker.h"
#include "platform/HttpClient.h"
#include "platform/RawValue.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <optional>

namespace framewell {

// The unattended probe switches, in the order they are tested: the first one
// present on the command line wins.
enum class ProbeSwitch {
    verifyAccountNetwork,
    installVirtualCameraExtension,
    repairVirtualCameraExtension,
    verifyVirtualCameraTransport,
    verifyAccountStorage,
    verifyHubStatus,
};

inline constexpr RawValueTable<ProbeSwitch, 6> probeSwitchRawValues{{
    {ProbeSwitch::verifyAccountNetwork, "--verify-account-network"},
    {ProbeSwitch::installVirtualCameraExtension, "--install-virtual-camera-extension"},
    {ProbeSwitch::repairVirtualCameraExtension, "--repair-virtual-camera-extension"},
    {ProbeSwitch::verifyVirtualCameraTransport, "--verify-virtual-camera-transport"},
    {ProbeSwitch::verifyAccountStorage, "--verify-account-storage"},
    {ProbeSwitch::verifyHubStatus, "--verify-hub-status"},
}};

inline QString rawValue(ProbeSwitch probe) { return rawValueIn(probeSwitchRawValues, probe); }
template <>
inline std::optional<ProbeSwitch> fromRawValue<ProbeSwitch>(QStringView text) {
    return fromRawValueIn(probeSwitchRawValues, text);
}

// The probe a command line asks for: the first switch of the fixed order that
// equals a whole argument ("--verify-hub-status=1" is no switch). `arguments`
// may include the program name.
std::optional<ProbeSwitch> requestedProbe(const QStringList& arguments);

// A value placed on a result line, made safe: every byte of its UTF-8 form
// outside the printable ASCII range 0x21-0x7E, and "%" itself, is written as
// "%" and two upper-case hex digits (space "%20", "%" "%25", CR "%0D", LF
// "%0A", tab "%09", "é" "%C3%A9"). An escaped value holds no blank and no
// line break, so text from a service cannot add fields or lines. Plain codes
// ("ready", "worker_unavailable") pass unchanged.
QString escapeProbeValue(QStringView value);

// What the probes reach. production() holds the application's services;
// tests replace any of them.
struct ProbeEnvironment {
    // Writes one line to standard output (the function adds the line end).
    std::function<void(const QString& line)> printLine;
    FileLogger* logger = nullptr;

    AccountEndpointResolver endpointResolver{QUrl(), QUrl()};
    // The region used when neither the command line nor a stored sign-in names one.
    std::function<AccountRegion()> defaultRegion;
    // The endpoint of the stored sign-in: resolved for the sign-in's region
    // and checked against it; none when no sign-in is stored; an error when
    // resolution or the check fails.
    std::function<std::expected<std::optional<AccountEndpoint>, AccountError>(const AccountEndpointResolver&)>
        storedSignInEndpoint;
    // Carries the account requests.
    platform::HttpTransport* accountSession = nullptr;

    std::function<bool()> verifyAccountStorage;
    // Starts the hub worker's "status" request; the completion runs once, on any thread.
    std::function<void(HubFirmwareWorker::Completion)> launchHubStatusRequest;
    std::function<QCoro::Task<int>(bool repair, std::function<void(const QString&)> print)> runCameraInstallProbe;
    std::function<QCoro::Task<int>(std::function<void(const QString&)> print)> runCameraTransportProbe;

    // Lines go to the process's standard output.
    static ProbeEnvironment production(platform::HttpTransport& accountSession);
};

// The account network probe: 0 ready; 1 not deployed, unreachable or no
// usable endpoint; 2 invalid "--account-network-region=" value.
QCoro::Task<int> runAccountNetworkProbe(QStringList arguments, const ProbeEnvironment& environment);

// Builds the account client for `endpoint` and asks it whether the service
// answers, logging under `attemptID`.
QCoro::Task<OAuthClient::ServerAvailability> checkAccountServerAvailability(AccountEndpoint endpoint, QUuid attemptID,
                                                                              platform::HttpTransport& session,
                                                                              FileLogger& logger);

// The secure-storage probe: 0 pass, 1 fail. Synchronous.
int runAccountStorageProbe(const ProbeEnvironment& environment);

// The hub status probe: 0 only when the worker reports its catalog "ready".
QCoro::Task<int> runHubStatusProbe(const ProbeEnvironment& environment);
// Prints the hub status line for `result` and answers the exit status.
int printHubStatusProbeResult(const HubFirmwareResult& result, const std::function<void(const QString&)>& printLine);

// Runs `probe` to its end and answers the process exit status.
QCoro::Task<int> runProbe(ProbeSwitch probe, QStringList arguments, const ProbeEnvironment& environment);

// When `arguments` ask for a probe, runs it to its end on the event loop of
// the application object that already exists (no window is shown) and
// answers the exit status; otherwise answers none at once. The main
// scheduler must be set.
std::optional<int> runProbeIfRequested(const QStringList& arguments, const ProbeEnvironment& environment);
// The same with the production services, printing to standard output.
std::optional<int> runProbeIfRequested(const QStringList& arguments);

}  // namespace framewell
