#include "shell/ProbeModes.h"

#include "platform/SecureRandom.h"
#include "studio/StudioMacVirtualCamera.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFuture>
#include <QJsonArray>
#include <QLocale>
#include <QPromise>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace framewell {

namespace {

constexpr QLatin1StringView regionArgumentPrefix("--account-network-region=");

// The account service's registration of this application.
constexpr QLatin1StringView accountClientID("jxsjlbs-aeomf-w9");
constexpr QLatin1StringView accountRedirectURI("ravikcapture://auth/callback");
constexpr QLatin1StringView accountPlatform("macos");

void writeStandardOutputLine(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// A region whose base URL is simply not configured in this build is a service
// that is not deployed; it fails exactly as a resolver without any address
// fails for that region. A configured but unacceptable address is a real
// resolution failure.
bool isUndeployedRegion(const AccountError& error, AccountRegion region) {
    const auto unconfigured = AccountEndpointResolver(QUrl(), QUrl()).resolveEndpoint(region);
    return !unconfigured && unconfigured.error() == error;
}

std::expected<AccountEndpoint, AccountError> endpointForRegion(const AccountEndpointResolver& resolver,
                                                               AccountRegion region) {
    auto endpoint = resolver.resolveEndpoint(region);
    if (!endpoint && isUndeployedRegion(endpoint.error(), region)) {
        return AccountEndpoint{region, QUrl()};  // checked as not deployed, without a request
    }
    return endpoint;
}

QCoro::Task<> driveProbe(ProbeSwitch probe, QStringList arguments, const ProbeEnvironment* environment,
                         std::optional<int>* status, QEventLoop* loop) {
    const int result = co_await runProbe(probe, std::move(arguments), *environment);
    *status = result;
    loop->quit();
}

}  // namespace

std::optional<ProbeSwitch> requestedProbe(const QStringList& arguments) {
    for (const auto& [probe, text] : probeSwitchRawValues) {
        if (arguments.contains(QString::fromLatin1(text))) {
            return probe;
        }
    }
    return std::nullopt;
}

QString escapeProbeValue(QStringView value) {
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QString escaped;
    escaped.reserve(utf8.size());
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x21 && byte <= 0x7E && byte != '%') {
            escaped += QLatin1Char(c);
        } else {
            escaped += QLatin1Char('%');
            escaped += QLatin1Char(hexDigits[byte >> 4]);
            escaped += QLatin1Char(hexDigits[byte & 0x0F]);
        }
    }
    return escaped;
}

ProbeEnvironment ProbeEnvironment::production(platform::HttpTransport& accountSession) {
    ProbeEnvironment environment;
    environment.printLine = writeStandardOutputLine;
    environment.logger = &FileLogger::shared();
    environment.endpointResolver = AccountEndpointResolver::fromBundle();
    environment.defaultRegion = [] {
        return QLocale::system().territory() == QLocale::China ? AccountRegion::cn : AccountRegion::global;
    };
    // No sign-in can be stored yet in this build: there is no secret store.
    environment.storedSignInEndpoint =
        [](const AccountEndpointResolver&) -> std::expected<std::optional<AccountEndpoint>, AccountError> {
        return std::optional<AccountEndpoint>{};
    };
    environment.accountSession = &accountSession;
    environment.verifyAccountStorage = [] { return framewell::verifyAccountStorage(platform::Keychain::system()); };
    environment.launchHubStatusRequest = [](HubFirmwareWorker::Completion completion) {
        HubFirmwareWorker::launchRequest(QStringLiteral("status"), QJsonObject(), {}, std::move(completion));
    };
    environment.runCameraInstallProbe = [](bool repair, std::function<void(const QString&)> print) {
        return StudioMacVirtualCamera::runInstallProbe(repair, std::move(print));
    };
    environment.runCameraTransportProbe = [](std::function<void(const QString&)> print) {
        return StudioMacVirtualCamera::runTransportProbe(std::move(print));
    };
    return environment;
}

QCoro::Task<OAuthClient::ServerAvailability> checkAccountServerAvailability(AccountEndpoint endpoint, QUuid attemptID,
                                                                              platform::HttpTransport& session,
                                                                              FileLogger& logger) {
    OAuthClient client(endpoint.apiBaseURL, QString(accountClientID), QString(accountRedirectURI),
                       QString(accountPlatform), session, endpoint.region, logger);
    co_return co_await client.checkServerAvailability(attemptID);
}

QCoro::Task<int> runAccountNetworkProbe(QStringList arguments, const ProbeEnvironment& environment) {
    const auto& print = environment.printLine;

    // Only the first region argument counts.
    std::optional<AccountRegion> requestedRegion;
    for (const QString& argument : arguments) {
        if (argument.startsWith(regionArgumentPrefix)) {
            requestedRegion = fromRawValue<AccountRegion>(QStringView(argument).mid(regionArgumentPrefix.size()));
            if (!requestedRegion) {
                print(QStringLiteral("account_network_probe=FAIL reason=invalid_region"));
                co_return 2;
            }
            break;
        }
    }

    const AccountEndpointResolver& resolver = environment.endpointResolver;
    const auto chooseEndpoint = [&]() -> std::expected<AccountEndpoint, AccountError> {
        if (requestedRegion) {
            return endpointForRegion(resolver, *requestedRegion);
        }
        const auto stored = environment.storedSignInEndpoint(resolver);
        if (!stored) {
            return std::unexpected(stored.error());
        }
        if (stored->has_value()) {
            return **stored;
        }
        return endpointForRegion(resolver, environment.defaultRegion());
    };
    const std::expected<AccountEndpoint, AccountError> endpoint = chooseEndpoint();
    if (!endpoint) {
        print(QStringLiteral("account_network_probe=FAIL reason=endpoint_resolution"));
        co_return 1;
    }

    const QUuid attemptID = platform::randomUuid();
    const OAuthClient::ServerAvailability availability = co_await checkAccountServerAvailability(
        *endpoint, attemptID, *environment.accountSession, *environment.logger);

    print(QStringLiteral("account_network_probe attempt_id=") +
          escapeProbeValue(attemptID.toString(QUuid::WithoutBraces).toLower()) + QStringLiteral(" region=") +
          escapeProbeValue(rawValue(endpoint->region)) + QStringLiteral(" result=") +
          escapeProbeValue(rawValue(availability)));

    // The account layer's lines reach the log file before the process ends.
    environment.logger->flush();
    co_return availability == OAuthClient::ServerAvailability::ready ? 0 : 1;
}

int runAccountStorageProbe(const ProbeEnvironment& environment) {
    const bool passed = environment.verifyAccountStorage();
    environment.printLine(QStringLiteral("account_secure_storage_probe=") +
                          (passed ? QStringLiteral("PASS") : QStringLiteral("FAIL")));
    return passed ? 0 : 1;
}

int printHubStatusProbeResult(const HubFirmwareResult& result, const std::function<void(const QString&)>& printLine) {
    const auto failure = [&printLine](const QString& code) {
        printLine(QStringLiteral("hub_status_probe=FAIL code=") + escapeProbeValue(code) +
                  QStringLiteral(" usb_writes=0"));
        return 1;
    };
    if (!result) {
        const auto* workerError = std::get_if<HubFirmwareError>(&result.error());
        return failure(workerError ? workerError->code : QStringLiteral("worker_failed"));
    }
    const QJsonObject& answer = *result;
    const QJsonValue probeError = answer.value(QLatin1String("probe_error"));
    if (probeError.isString() && !probeError.toString().isEmpty()) {
        return failure(probeError.toString());
    }

    const QJsonObject catalog = answer.value(QLatin1String("catalog")).toObject();
    qsizetype deviceCount = 0;
    const QJsonValue devices = answer.value(QLatin1String("devices"));
    if (devices.isArray()) {
        const QJsonArray list = devices.toArray();
        const bool allDictionaries =
            std::all_of(list.begin(), list.end(), [](const QJsonValueConstRef& entry) { return entry.isObject(); });
        deviceCount = allDictionaries ? list.size() : 0;
    }
    const QJsonValue stateValue = catalog.value(QLatin1String("state"));
    const QString state = stateValue.isString() ? stateValue.toString() : QStringLiteral("unavailable");
    const QJsonValue blockerValue = catalog.value(QLatin1String("write_blocker"));
    const QString blocker = blockerValue.isString() ? blockerValue.toString() : QStringLiteral("none");

    printLine(QStringLiteral("hub_status_probe catalog=") + escapeProbeValue(state) + QStringLiteral(" devices=") +
              QString::number(deviceCount) + QStringLiteral(" write_blocker=") + escapeProbeValue(blocker) +
              QStringLiteral(" usb_writes=0"));
    return state == QLatin1String("ready") ? 0 : 1;
}

QCoro::Task<int> runHubStatusProbe(const ProbeEnvironment& environment) {
    // The completion may come from any thread; a promise carries it back here.
    auto promise = std::make_shared<QPromise<HubFirmwareResult>>();
    QFuture<HubFirmwareResult> future = promise->future();
    promise->start();
    environment.launchHubStatusRequest([promise](const HubFirmwareResult& result) {
        promise->addResult(result);
        promise->finish();
    });
    const HubFirmwareResult result = co_await future;
    co_return printHubStatusProbeResult(result, environment.printLine);
}

QCoro::Task<int> runProbe(ProbeSwitch probe, QStringList arguments, const ProbeEnvironment& environment) {
    switch (probe) {
    case ProbeSwitch::verifyAccountNetwork:
        co_return co_await runAccountNetworkProbe(std::move(arguments), environment);
    case ProbeSwitch::installVirtualCameraExtension:
        co_return co_await environment.runCameraInstallProbe(false, environment.printLine);
    case ProbeSwitch::repairVirtualCameraExtension:
        co_return co_await environment.runCameraInstallProbe(true, environment.printLine);
    case ProbeSwitch::verifyVirtualCameraTransport:
        co_return co_await environment.runCameraTransportProbe(environment.printLine);
    case ProbeSwitch::verifyAccountStorage:
        co_return runAccountStorageProbe(environment);
    case ProbeSwitch::verifyHubStatus:
        co_return co_await runHubStatusProbe(environment);
    }
    co_return 1;
}

std::optional<int> runProbeIfRequested(const QStringList& arguments, const ProbeEnvironment& environment) {
    const std::optional<ProbeSwitch> probe = requestedProbe(arguments);
    if (!probe) {
        return std::nullopt;
    }
    if (*probe == ProbeSwitch::verifyAccountStorage) {
        return runAccountStorageProbe(environment);  // synchronous, before any event loop runs
    }
    std::optional<int> status;
    QEventLoop loop;
    auto runner = driveProbe(*probe, arguments, &environment, &status, &loop);
    if (!status) {
        loop.exec();
    }
    return status.value_or(1);
}

std::optional<int> runProbeIfRequested(const QStringList& arguments) {
    if (!requestedProbe(arguments)) {
        return std::nullopt;
    }
    platform::HttpClient accountSession;
    return runProbeIfRequested(arguments, ProbeEnvironment::production(accountSession));
}

}  // namespace framewell
