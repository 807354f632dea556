#pragma once

#include "account/MyTicketsClient.h"
#include "capture/CaptureDeviceInfo.h"
#include "capture/FirmwareInfo.h"
#include "diagnostics/DiagnoseInputs.h"
#include "diagnostics/DiagnoseUploadError.h"
#include "diagnostics/DiagnoseUploadState.h"
#include "diagnostics/DiagnoseUploaderConfig.h"
#include "platform/Clock.h"
#include "platform/HttpClient.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace framewell {

class AccountEndpointResolver;
class AccountProfileStore;
class AccountTokenProvider;
class PreviewSessionStore;

// Facts about the running application and machine that a report carries;
// the production values come from DiagnoseEnvironment::current(), tests
// pass their own.
struct DiagnoseEnvironment {
    QString appVersion;      // "?" when unknown
    QString appBuild;        // "?" when unknown
    QString buildCommitID;
    QString locale;          // identifier of the current locale
    QString installID;
    QString osVersion;       // "major.minor"
    std::optional<QString> osBuild;
    QString osVersionString; // free text of the running system
    std::optional<QString> cpuBrand;
    int cpuCores = 0;
    quint64 physicalMemoryBytes = 0;
    std::optional<QString> hardwareModel;
    std::optional<QString> boardVendor;  // maker of the main board, when the firmware names it
    double uptimeSeconds = 0;
    std::optional<FirmwareInfo> firmwareInfo;
    QDateTime now;

    static DiagnoseEnvironment current();
};

// Collaborators of an uploader, injectable for tests; null members use the shared ones.
struct DiagnoseUploaderServices {
    platform::HttpTransport* transport = nullptr;     // default: an own HttpClient
    AccountTokenProvider* tokenProvider = nullptr;    // default: AccountTokenProvider::shared()
    AccountProfileStore* profileStore = nullptr;      // default: AccountProfileStore::shared()
    const AccountEndpointResolver* endpointResolver = nullptr;  // default: the bundle's resolver
    const platform::Clock* clock = nullptr;           // default: Clock::system()
    // Where the hub firmware worker's state folders live; empty: the user's data home.
    QString hubFirmwareDataHome;
    // Root for the display EDID report; empty: "/".
    QString displayRoot;
    // Builds the bundle in place of DiagnoseUploader::buildBundle (tests);
    // null: the real one. Called off the main thread.
    std::function<std::expected<QString, DiagnoseUploadError>(const DiagnoseUploaderConfig&, const DiagnoseInputs&,
                                                              const QByteArray&)>
        bundleBuilder;
};

// What the service answered for an accepted bundle.
struct DiagnoseUploadReceipt {
    QString ticketID;
    qint64 sizeBytes = 0;
};

// Sends diagnostic bundles to support and publishes progress as one state.
// Lives on the main thread; one per get-help dialog. Every operation carries
// a generation and the support session context it started with; a result
// whose generation or context is no longer current is dropped.
class DiagnoseUploader final : public QObject {
    Q_OBJECT
public:
    explicit DiagnoseUploader(DiagnoseUploaderConfig config, DiagnoseUploaderServices services = {},
                              QObject* parent = nullptr);
    ~DiagnoseUploader() override;

    const DiagnoseUploadState& state() const { return state_; }
    const DiagnoseUploaderConfig& config() const { return config_; }
    // The ZIP of the current operation once written; cleared by every cancel
    // (which every new upload starts with) and once the service accepted it.
    // A cleared ZIP is removed from the folder; so is one whose operation was
    // superseded, cancelled or abandoned before it was offered.
    const std::optional<QString>& lastZipURL() const { return lastZipURL_; }

    // Builds a report; never fails. Either input may be absent.
    static DiagnoseInputs collectInputs(const PreviewSessionStore* store, const std::optional<CaptureDeviceInfo>& device,
                                        const std::optional<QString>& userDescription, const QString& errorCategory,
                                        const std::optional<QString>& userEmail,
                                        const std::optional<QByteArray>& screenshotPNG,
                                        const std::optional<QString>& sentryEventID,
                                        const std::optional<QString>& crashReportSession);
    // The same with the machine facts given (tests).
    static DiagnoseInputs collectInputs(const DiagnoseEnvironment& environment, const PreviewSessionStore* store,
                                        const std::optional<CaptureDeviceInfo>& device,
                                        const std::optional<QString>& userDescription, const QString& errorCategory,
                                        const std::optional<QString>& userEmail,
                                        const std::optional<QByteArray>& screenshotPNG,
                                        const std::optional<QString>& sentryEventID,
                                        const std::optional<QString>& crashReportSession);

    // Starts a new operation (cancelling any running one) and returns when it ended.
    QCoro::Task<void> upload(DiagnoseInputs report, QByteArray logBytes);
    // Ends any running operation at once; the state returns to idle.
    void cancel();

    // Assembles the bundle and returns the ZIP's path. Runs off the main thread.
    static std::expected<QString, DiagnoseUploadError> buildBundle(const DiagnoseUploaderConfig& config,
                                                                   const DiagnoseInputs& report,
                                                                   const QByteArray& logBytes,
                                                                   const DiagnoseUploaderServices& services = {});

    // One upload request with its single 401 retry.
    QCoro::Task<std::expected<DiagnoseUploadReceipt, DiagnoseUploadError>> sendBundle(QByteArray zipBytes, DiagnoseInputs report,
                                                                        MyTicketsClient::SessionContext context,
                                                                        quint64 generation);
    static platform::HttpRequest makeUploadRequest(const QUrl& uploadURL, const std::optional<QString>& token,
                                                   const QByteArray& boundary, const QByteArray& body);
    // What the service's answer to an upload says: the receipt for status 200
    // with a text "ticket_id" (the size falls back to `zipSize`), else the
    // failure the answer describes.
    static std::expected<DiagnoseUploadReceipt, DiagnoseUploadError> evaluateAnswer(
        const platform::HttpResponse& response, qint64 zipSize);
    std::expected<void, DiagnoseUploadError> validateTokenDestination(quint64 sessionRevision) const;

signals:
    void changed();

private:
    QCoro::Task<void> run(DiagnoseInputs report, QByteArray logBytes, MyTicketsClient::SessionContext context,
                          quint64 generation);
    std::expected<void, DiagnoseUploadError> ensureCurrent(const MyTicketsClient::SessionContext& context,
                                                           quint64 generation) const;
    void setState(DiagnoseUploadState state);
    AccountTokenProvider& tokenProvider() const;
    AccountProfileStore& profileStore() const;
    const AccountEndpointResolver& endpointResolver() const;
    platform::HttpTransport& transport() const;

    DiagnoseUploaderConfig config_;
    DiagnoseUploaderServices services_;
    std::unique_ptr<platform::HttpClient> ownTransport_;
    DiagnoseUploadState state_;
    quint64 operationGeneration_ = 0;
    platform::HttpCancelToken currentRequestCancel_;
    std::optional<QString> lastZipURL_;
};

// Appends one text part of a multipart form: "--boundary", CRLF, the
// Content-Disposition line with the name, CRLF CRLF, the value, CRLF.
// Names and values are written as they are.
void appendMultipartField(const QString& name, const QString& value, QByteArray& body, const QByteArray& boundary);

}  // namespace framewell
