#pragma once

#include "platform/HttpClient.h"

#include <QNetworkReply>
#include <QStringList>

namespace framewell::platform {

// Errors Qt raises for an answer's status code: the answer is still a response.
bool isHttpStatusError(QNetworkReply::NetworkError error);

// The transport failure behind a reply that ended with `error` without being
// aborted by its owner. `tlsErrors` names what the handshake rejected.
HttpError httpTransportError(QNetworkReply::NetworkError error, const QStringList& tlsErrors);

}  // namespace framewell::platform
