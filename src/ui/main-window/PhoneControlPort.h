#pragma once

#include "ui/main-window/StudioMacLinkControlTarget.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace framewell {

// The director's control targets, the iOS remote control and the iOS AI
// control as the main window re-points them. Adapters implement it over the
// real controls once the phone-control areas exist.
class PhoneControlPort {
public:
    virtual ~PhoneControlPort() = default;

    // Director controller.
    virtual void updatePrimaryLinkControlTarget(const std::optional<StudioMacLinkControlTarget>& target) = 0;
    virtual std::optional<StudioMacLinkControlTarget> selectedLinkControlTarget() const = 0;

    // iOS AI control.
    virtual void setBindingRevision(const QUuid& revision) = 0;
    virtual void disableIOSAIControl(const QString& statusKey) = 0;
    virtual void refreshIOSAIControl() = 0;
    virtual void updatePhoneConnection(const std::optional<QString>& deviceID, const std::optional<QString>& peer,
                                       bool isAndroid, const std::optional<QUuid>& sourceKey,
                                       const std::optional<quint64>& connectionEpoch) = 0;

    // iOS remote control.
    virtual void updateAuthenticatedMediaDevice(const std::optional<QString>& deviceID,
                                                const std::optional<QString>& peer) = 0;
    virtual void updateEndpoint(bool enabled, int port, const std::optional<QString>& peer,
                                const std::optional<QUuid>& sourceKey,
                                const std::optional<quint64>& connectionEpoch) = 0;
    virtual void resumePreparedConnection(const QString& peer, int port) = 0;
};

}  // namespace framewell
