#pragma once

#include <QString>

namespace framewell {

// The primary source of the single-source workspace: a capture device (its
// unique id), a phone over the link protocol (the peer's identity) or an
// Android phone over ADB (its serial). Equal when the kind and the
// identifier are equal.
struct MacPrimarySourceIdentity {
    enum class Kind { nativeCapture, ravikLink, androidADB };

    Kind kind = Kind::nativeCapture;
    QString identifier;

    static MacPrimarySourceIdentity nativeCapture(QString uniqueID) { return {Kind::nativeCapture, std::move(uniqueID)}; }
    static MacPrimarySourceIdentity ravikLink(QString peerIdentity) { return {Kind::ravikLink, std::move(peerIdentity)}; }
    static MacPrimarySourceIdentity androidADB(QString serial) { return {Kind::androidADB, std::move(serial)}; }

    // An ADB serial of a device reached over the network ("192.168.1.5:5555",
    // or an mDNS service name such as "adb-XYZ._adb-tls-connect._tcp"). Anyone
    // on the network can offer such a serial, so it proves nothing about
    // which phone it is.
    bool isWirelessADB() const {
        return kind == Kind::androidADB &&
               (identifier.contains(QLatin1Char(':')) || identifier.contains(QLatin1String("._tcp"), Qt::CaseInsensitive));
    }

    friend bool operator==(const MacPrimarySourceIdentity&, const MacPrimarySourceIdentity&) = default;
};

}  // namespace framewell
