#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace framewell {

// What the main window reads of the iOS remote control and the AI controls,
// copied once per sync.
struct PhoneControlFacts {
    enum class IOSRemoteControlMode { manual, ai };
    // The endpoint the iOS remote control is bound to.
    struct Binding {
        QString peer;
        QUuid sourceKey;
        quint64 connectionEpoch = 0;
        friend bool operator==(const Binding&, const Binding&) = default;
    };

    IOSRemoteControlMode controlMode = IOSRemoteControlMode::manual;
    std::optional<Binding> binding;
    bool isControlAvailable = false;
    bool isManualControlAvailable = false;
    bool iosAIControlEnabled = false;
    bool androidAIControlEnabled = false;
};

}  // namespace framewell
