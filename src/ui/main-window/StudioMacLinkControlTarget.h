#pragma once

#include <QString>
#include <QUuid>

namespace framewell {

// The phone behind one link source that the Mac may control: who it is, how
// it is reached and over which session. Stand-in for the link area's record
// until that area exists; the field names are the link area's.
struct StudioMacLinkControlTarget {
    enum class Platform { iOS, android, unknown };

    QUuid sourceKey;
    QString deviceID;
    Platform platform = Platform::unknown;
    QString peer;  // the phone's network host
    quint64 connectionEpoch = 0;
    bool live = false;
    bool isRVL2Authenticated = false;  // the session came from a secure version-2 invitation

    // Live, authenticated over the secure version-2 link, a known platform,
    // and a device id and peer to talk to.
    bool isControllable() const {
        return live && isRVL2Authenticated && platform != Platform::unknown && !deviceID.isEmpty() && !peer.isEmpty();
    }

    friend bool operator==(const StudioMacLinkControlTarget&, const StudioMacLinkControlTarget&) = default;
};

}  // namespace framewell
