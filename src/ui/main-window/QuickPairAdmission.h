#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace framewell {

// A link sender's quick-pair request as the receiver hands it on.
struct QuickPairRequest {
    QString deviceID;
    QString token;
    QString pairingCode;
    QString platform;
    int mediaPort = 0;
};

// The state of the phone source a request would connect.
enum class PhoneLinkState { idle, preparing, connected, error, other };

// The phone link the window's phone source is asked to open.
struct PhoneLinkConnect {
    QString host;
    int mediaPort = 0;
    QString pairingCode;
    QString deviceID;
    bool fixedEndpoint = true;
    bool needsConfirmation = true;
    QString tokenDigest;
    QString platform;
    friend bool operator==(const PhoneLinkConnect&, const PhoneLinkConnect&) = default;
};

// Whether a capture window admits a link sender's quick-pair request. The
// window's own refusals (no capture lease, a workspace that may not change,
// a recording) come before the studio may bind the sender, and the studio
// binds it by the token's digest and the device id, never by its address
// alone. Main thread; the ports are the engine's, the studio's and the phone
// source's answers, each optional (a missing engine or studio refuses).
class QuickPairAdmission {
public:
    struct Ports {
        std::function<bool()> hasEngine;
        std::function<bool()> hasStudio;
        std::function<bool()> holdsCaptureLease;
        // The device id of the confirmed primary source when it is a link.
        std::function<std::optional<QString>()> confirmedLinkDeviceID;
        std::function<bool(const QString& deviceID, const QString& tokenDigest)> matchesConfirmedPairing;
        std::function<bool(bool force)> canChangeWorkspace;
        // The engine records, or a recording path of it is still busy.
        std::function<bool()> isRecording;
        // A pending director link source takes the connection (true).
        std::function<bool(const QString& host, int mediaPort, const QString& deviceID, const QString& tokenDigest)>
            bindStudioLinkEndpoint;
        // The phone source's live session to this device at this host takes the request over.
        std::function<bool(const QString& host, const QString& deviceID)> takeOverLiveSession;
        std::function<bool()> hasReceivedFrame;
        std::function<PhoneLinkState()> phoneState;
        std::function<std::optional<QString>()> activeLinkDeviceID;
        std::function<bool()> hasActiveTransport;
        std::function<bool(const PhoneLinkConnect& request)> connectLink;
    };

    explicit QuickPairAdmission(Ports ports);

    // The lower-case hex SHA-256 of the request's token.
    static QString tokenDigest(const QString& token);

    // The receiver's question for a request from `host`; `fromPrimary` is
    // the receiver's own flag. True admits it.
    bool onConnect(const QString& host, const QuickPairRequest& request, bool fromPrimary) const;
    bool isConfirmedPrimarySender(const QString& deviceID, const QString& tokenDigest) const;

private:
    Ports ports_;
};

}  // namespace framewell
