#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace framewell::platform {

// One display connector of a DRM card, as the kernel describes it under
// /sys/class/drm/card<N>-<type>-<index>/. Attributes that cannot be read stay
// empty (or absent where absence is distinct from a value).
struct DrmConnector {
    QString name;                        // folder name, "card0-HDMI-A-1"
    QString card;                        // "card0"
    QString type;                        // "HDMI-A", "DP", "eDP", ...
    int typeIndex = 0;                   // 1 in "card0-HDMI-A-1"
    std::optional<quint32> connectorId;  // "connector_id" (kernels that expose it)
    QString status;                      // "connected", "disconnected" or "unknown"
    std::optional<bool> enabled;         // "enabled" / "disabled": whether a CRTC drives it
    QByteArray edid;                     // the sink's EDID as read; empty when it gave none
    QStringList modes;                   // the probed modes, preferred first ("1920x1080")

    bool isConnected() const;
    // Connected and driven. A kernel without "enabled" counts every
    // connected connector as driven.
    bool isActive() const;
    // A panel wired inside the machine (eDP, LVDS, DSI, DPI).
    bool isEmbeddedPanel() const;
    // Width and height of the first mode line, when it reads as "<w>x<h>...".
    std::optional<QSize> firstModeSize() const;
};

class DrmDisplays {
public:
    // Every connector under <root>/sys/class/drm, ordered by card number,
    // then connector type, then index. A missing or unreadable class folder
    // gives an empty list. Keeps no state; safe on any thread.
    static std::vector<DrmConnector> connectors(const QString& root = QStringLiteral("/"));

    // Splits a connector folder name into card, type and index; false when
    // the name is not of the form "card<N>-<type>-<index>".
    static bool splitConnectorName(const QString& name, QString& card, QString& type, int& typeIndex);
};

}  // namespace framewell::platform
