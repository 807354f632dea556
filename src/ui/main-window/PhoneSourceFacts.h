#pragma once

#include "capture/engine/MacPrimarySourceIdentity.h"

#include <QString>

#include <optional>

namespace framewell {

// What the main window reads of the phone-source coordinator, copied once per
// sync. The enumerations stand in for the coordinator's own until the link
// area exists; their cases are the coordinator's.
struct PhoneSourceFacts {
    enum class Mode { ravikLink, usb };
    enum class ConnectionState { preparing, connected, error, idle };
    enum class AudioState { idle, waiting, receiving, silentOrProtected };
    enum class AndroidControlOwner { switchingToManual, manual, ai };

    std::optional<Mode> activeTransport;  // the session snapshot's transport; none without one
    ConnectionState state = ConnectionState::idle;
    AudioState audioState = AudioState::idle;
    bool hasReceivedFrame = false;
    bool isPresentationSuspended = false;
    bool isUSBControlAvailable = false;
    QString connectedDeviceName;
    QString rememberedRavikLinkDisplayName;
    // The platform word of the live link device; none without one.
    std::optional<QString> activeLinkDevicePlatform;
    std::optional<MacPrimarySourceIdentity> confirmedPrimarySourceIdentity;
    std::optional<AndroidControlOwner> androidControlOwner;

    // The live link session, for the primary phone's control target.
    std::optional<QString> activeLinkHost;
    std::optional<QString> activeLinkDeviceID;
    bool hasCurrentSession = false;
    std::optional<MacPrimarySourceIdentity> sessionSourceIdentity;
    std::optional<QString> sessionControlPlatformText;  // as the authenticated session announced it
    bool activeLinkUsesSecureInvitation = false;
    quint64 sessionGeneration = 0;
};

}  // namespace framewell
