#include "platform/HttpNetworkErrors.h"

namespace framewell::platform {

bool isHttpStatusError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return true;
    default:
        return false;
    }
}

HttpError httpTransportError(QNetworkReply::NetworkError error, const QStringList& tlsErrors) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return HttpError(HttpError::Code::connectionFailed, QStringLiteral("Qt error %1").arg(static_cast<int>(error)));
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
    // Not aborted by the owner (those are flagged), so Qt's transfer timeout ended it.
    case QNetworkReply::OperationCanceledError:
        return HttpError(HttpError::Code::timedOut);
    case QNetworkReply::SslHandshakeFailedError:
        return HttpError(HttpError::Code::tlsFailed, tlsErrors.join(QStringLiteral("; ")));
    default:
        return HttpError(HttpError::Code::network, QStringLiteral("Qt error %1").arg(static_cast<int>(error)));
    }
}

}  // namespace framewell::platform
