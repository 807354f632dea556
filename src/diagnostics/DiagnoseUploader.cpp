#include "diagnostics/DiagnoseUploader.h"

#include "account/AccountEndpointResolver.h"
#include "account/AccountProfileStore.h"
#include "account/AccountTokenProvider.h"
#include "platform/FileOps.h"
#include "platform/MainThread.h"

#include <QFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <utility>

namespace framewell {

namespace {

using BuildResult = std::expected<QString, DiagnoseUploadError>;
using ReadResult = std::expected<QByteArray, DiagnoseUploadError>;

// Progress milestones of the loading state.
constexpr double progressStarted = 0.05;
constexpr double progressZipWritten = 0.2;
constexpr double progressSending = 0.4;

DiagnoseUploadState loading(double progress) {
    return DiagnoseUploadState{DiagnoseUploadState::Loading{progress}};
}

// The ZIP as written; a symlink or anything but a regular file put in its
// place is refused rather than followed.
ReadResult readZip(const QString& path) {
    auto bytes = platform::files::readRegularFile(path);
    if (!bytes) {
        DiagnoseUploadError error;
        error.kind = DiagnoseUploadError::Kind::file;
        error.message = bytes.error().describe();
        return std::unexpected(std::move(error));
    }
    return std::move(*bytes);
}

}  // namespace

DiagnoseUploader::DiagnoseUploader(DiagnoseUploaderConfig config, DiagnoseUploaderServices services, QObject* parent)
    : QObject(parent), config_(std::move(config)), services_(std::move(services)) {
    if (services_.transport == nullptr) {
        // The per-request limits (timeoutSeconds, five times that overall)
        // travel with each upload request.
        ownTransport_ = std::make_unique<platform::HttpClient>();
    }
}

DiagnoseUploader::~DiagnoseUploader() {
    // A suspended operation resumes later from the event loop: the new
    // generation and its guard keep it away from this object; the cancelled
    // request ends its wait on the network.
    ++operationGeneration_;
    currentRequestCancel_.cancel();
}

AccountTokenProvider& DiagnoseUploader::tokenProvider() const {
    return services_.tokenProvider != nullptr ? *services_.tokenProvider : AccountTokenProvider::shared();
}

AccountProfileStore& DiagnoseUploader::profileStore() const {
    return services_.profileStore != nullptr ? *services_.profileStore : AccountProfileStore::shared();
}

const AccountEndpointResolver& DiagnoseUploader::endpointResolver() const {
    if (services_.endpointResolver != nullptr) {
        return *services_.endpointResolver;
    }
    static const AccountEndpointResolver bundleResolver = AccountEndpointResolver::fromBundle();
    return bundleResolver;
}

platform::HttpTransport& DiagnoseUploader::transport() const {
    return services_.transport != nullptr ? *services_.transport : *ownTransport_;
}

void DiagnoseUploader::setState(DiagnoseUploadState state) {
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    emit changed();
}

void DiagnoseUploader::cancel() {
    platform::assertMainThread();
    ++operationGeneration_;
    // The running operation cannot be stopped from outside its coroutine; the
    // new generation fails its next currency check, and its request in
    // flight ends now. The next operation gets a fresh token.
    currentRequestCancel_.cancel();
    currentRequestCancel_ = platform::HttpCancelToken();
    setState(DiagnoseUploadState{});
    // Once forgotten, nothing offers the ZIP to the user any more: it holds
    // the user's log and machine details, so it leaves the private folder.
    if (lastZipURL_) {
        QFile::remove(*lastZipURL_);
        lastZipURL_.reset();
    }
}

std::expected<void, DiagnoseUploadError> DiagnoseUploader::ensureCurrent(const MyTicketsClient::SessionContext& context,
                                                                         quint64 generation) const {
    if (generation == operationGeneration_ && MyTicketsClient::isSessionCurrent(context, tokenProvider())) {
        return {};
    }
    DiagnoseUploadError error;
    error.kind = DiagnoseUploadError::Kind::cancelled;
    return std::unexpected(std::move(error));
}

QCoro::Task<void> DiagnoseUploader::upload(DiagnoseInputs report, QByteArray logBytes) {
    platform::assertMainThread();
    cancel();
    const std::optional<MyTicketsClient::SessionContext> context =
        MyTicketsClient::currentSessionContext(tokenProvider());
    if (!context) {
        // The account state is changing: nothing to attribute the upload to.
        co_return;
    }
    // run() owns its checks after every suspension; this frame touches
    // nothing of the uploader once it resumes.
    co_await run(std::move(report), std::move(logBytes), *context, operationGeneration_);
}

QCoro::Task<void> DiagnoseUploader::run(DiagnoseInputs report, QByteArray logBytes,
                                        MyTicketsClient::SessionContext context, quint64 generation) {
    // The uploader may be destroyed while this coroutine waits; it is only
    // touched again after this guard says it still exists.
    const QPointer<DiagnoseUploader> self(this);

    // Only the currency check's own cancellation maps to idle; every other
    // failure is shown, unless the operation was superseded or the session
    // it belongs to has ended.
    const auto fail = [this, &context, generation](const DiagnoseUploadError& error) {
        if (generation != operationGeneration_) {
            return;
        }
        if (error.kind == DiagnoseUploadError::Kind::cancelled) {
            setState(DiagnoseUploadState{});
            return;
        }
        if (MyTicketsClient::isSessionCurrent(context, tokenProvider())) {
            setState(DiagnoseUploadState{DiagnoseUploadState::Error{error.description(), lastZipURL_}});
        }
    };

    if (auto current = ensureCurrent(context, generation); !current) {
        fail(current.error());
        co_return;
    }
    setState(loading(progressStarted));

    // File work runs on the pool; everything it needs is copied in. (The
    // futures are made in statements of their own: g++ 12 mishandles
    // temporaries with non-trivial destructors inside a co_await expression.)
    QFuture<BuildResult> building;
    if (services_.bundleBuilder) {
        building = QtConcurrent::run([builder = services_.bundleBuilder, config = config_, report, logBytes] {
            return builder(config, report, logBytes);
        });
    } else {
        building = QtConcurrent::run([services = services_, config = config_, report, logBytes] {
            return buildBundle(config, report, logBytes, services);
        });
    }
    const BuildResult built = co_await building;
    if (!self) {
        // Built for an uploader that is gone: nothing will offer it.
        if (built) {
            QFile::remove(*built);
        }
        co_return;
    }
    if (!built) {
        fail(built.error());
        co_return;
    }
    const QString zipPath = *built;

    if (auto current = ensureCurrent(context, generation); !current) {
        // Superseded or cancelled while it was built.
        QFile::remove(zipPath);
        fail(current.error());
        co_return;
    }
    lastZipURL_ = zipPath;
    setState(loading(progressZipWritten));

    QFuture<ReadResult> reading = QtConcurrent::run([zipPath] { return readZip(zipPath); });
    const ReadResult zipBytes = co_await reading;
    if (!self) {
        QFile::remove(zipPath);
        co_return;
    }
    if (!zipBytes) {
        fail(zipBytes.error());
        co_return;
    }

    if (auto current = ensureCurrent(context, generation); !current) {
        fail(current.error());
        co_return;
    }
    if (zipBytes->size() > config_.zipMaxBytes) {
        // Nothing is sent; the ZIP stays so the user can pass it on another way.
        setState(DiagnoseUploadState{DiagnoseUploadState::Error{
            QStringLiteral("ZIP too large (") + QString::number(zipBytes->size()) + QStringLiteral(" > ") +
                QString::number(config_.zipMaxBytes) + QLatin1Char(')'),
            zipPath}});
        co_return;
    }
    setState(loading(progressSending));

    const QByteArray zip = *zipBytes;
    const auto receipt = co_await sendBundle(zip, std::move(report), context, generation);
    if (!self) {
        QFile::remove(zipPath);
        co_return;
    }
    if (!receipt) {
        fail(receipt.error());
        co_return;
    }

    // The service holds the bundle now: the local copy of the user's log and
    // system details has served its purpose.
    QFile::remove(zipPath);
    if (lastZipURL_ == zipPath) {
        lastZipURL_.reset();
    }

    if (auto current = ensureCurrent(context, generation); !current) {
        fail(current.error());
        co_return;
    }
    setState(DiagnoseUploadState{DiagnoseUploadState::Success{receipt->ticketID, receipt->sizeBytes}});
}

}  // namespace framewell
