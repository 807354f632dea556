#pragma once

#include "platform/capture/CaptureBackend.h"
#include "ui/main-window/SourceLabels.h"
#include "ui/main-window/StatusColor.h"

#include <QString>

#include <utility>
#include <vector>

namespace framewell {

class L10nManager;
struct MainWindowFacts;

// A label and its status colour.
struct StatusLabel {
    QString text;
    StatusColor color = StatusColor::secondary;
    friend bool operator==(const StatusLabel&, const StatusLabel&) = default;
};

// The single workspace's short status labels: recording mode, replay scope,
// signal, signal health, recording time, capture size, permissions, audio
// choices and audio state. Reads the facts, changes nothing.
class StatusLabels {
public:
    StatusLabels(const MainWindowFacts& facts, const L10nManager& l10n);

    QString recordingModeStatusText() const;
    QString replayScopeText() const;
    StatusLabel signalStatus() const;
    StatusLabel signalHealth() const;
    QString recordingElapsedText() const;
    QString captureResolutionText() const;
    QString permissionStatusText(platform::CaptureAuthorizationStatus status) const;
    std::vector<std::pair<QString, QString>> audioInputChoices() const;  // (id, label)
    StatusLabel audioStatus() const;

    // Whole seconds as "mm:ss" below an hour, "hh:mm:ss" from an hour on; a
    // non-finite or negative duration reads "00:00".
    static QString elapsedText(double seconds);
    // The same split as "mm:ss" or "h:mm:ss".
    static QString formatDuration(double seconds);

    const SourceLabels& sources() const { return sources_; }

private:
    QString text(const char* key) const;

    const MainWindowFacts& facts_;
    const L10nManager& l10n_;
    SourceLabels sources_;
};

}  // namespace framewell
