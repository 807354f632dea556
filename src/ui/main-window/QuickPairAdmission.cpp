#include "ui/main-window/QuickPairAdmission.h"

#include "ui/main-window/PortCall.h"

#include <QCryptographicHash>

namespace framewell {

QuickPairAdmission::QuickPairAdmission(Ports ports) : ports_(std::move(ports)) {}

QString QuickPairAdmission::tokenDigest(const QString& token) {
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool QuickPairAdmission::isConfirmedPrimarySender(const QString& deviceID, const QString& digest) const {
    if (!askPort(ports_.hasEngine)) {
        return false;
    }
    const std::optional<QString> confirmed = ports_.confirmedLinkDeviceID ? ports_.confirmedLinkDeviceID() : std::nullopt;
    return confirmed && *confirmed == deviceID && ports_.matchesConfirmedPairing &&
           ports_.matchesConfirmedPairing(deviceID, digest);
}

bool QuickPairAdmission::onConnect(const QString& host, const QuickPairRequest& request, bool fromPrimary) const {
    if (!askPort(ports_.hasEngine) || !askPort(ports_.hasStudio)) {
        return false;
    }
    const QString digest = tokenDigest(request.token);
    // The window's own refusals first: nothing may bind the sender for a
    // window that would refuse it anyway.
    if (!askPort(ports_.holdsCaptureLease)) {
        return false;
    }
    const bool primary = fromPrimary && isConfirmedPrimarySender(request.deviceID, digest);
    if (!ports_.canChangeWorkspace || !ports_.canChangeWorkspace(primary)) {
        return false;
    }
    if (askPort(ports_.isRecording)) {
        return false;
    }
    // A pending director link source takes the sender, identified by its
    // device and token, and the phone source stays as it is.
    if (ports_.bindStudioLinkEndpoint &&
        ports_.bindStudioLinkEndpoint(host, request.mediaPort, request.deviceID, digest)) {
        return false;
    }
    if (ports_.takeOverLiveSession && ports_.takeOverLiveSession(host, request.deviceID)) {
        return true;
    }
    if (askPort(ports_.hasReceivedFrame) && !primary) {
        return false;
    }
    const PhoneLinkState state = ports_.phoneState ? ports_.phoneState() : PhoneLinkState::idle;
    switch (state) {
    case PhoneLinkState::connected: {
        const std::optional<QString> active = ports_.activeLinkDeviceID ? ports_.activeLinkDeviceID() : std::nullopt;
        if (!active || *active != request.deviceID) {
            return false;
        }
        break;
    }
    case PhoneLinkState::error:
    case PhoneLinkState::idle:
        break;
    case PhoneLinkState::preparing:
        if (askPort(ports_.hasActiveTransport)) {
            return false;
        }
        break;
    case PhoneLinkState::other:
        return false;
    }
    return ports_.connectLink && ports_.connectLink(PhoneLinkConnect{
                                     .host = host,
                                     .mediaPort = request.mediaPort,
                                     .pairingCode = request.pairingCode,
                                     .deviceID = request.deviceID,
                                     .fixedEndpoint = true,
                                     .needsConfirmation = !primary,
                                     .tokenDigest = digest,
                                     .platform = request.platform,
                                 });
}

}  // namespace framewell
