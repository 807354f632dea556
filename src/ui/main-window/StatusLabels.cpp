#include "ui/main-window/StatusLabels.h"

#include "app/L10nManager.h"
#include "ui/main-window/DeviceLabels.h"
#include "ui/main-window/MainWindowFacts.h"

#include <cmath>
#include <limits>

namespace framewell {

namespace {

using Kind = SingleSourceSidebarPresentation::Source::Kind;

struct Split {
    qint64 hours = 0;
    int minutes = 0;
    int seconds = 0;
};

// Whole seconds, the fraction dropped; non-finite, negative or absurdly
// large durations are checked before the conversion.
Split split(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return {};
    }
    const double capped = std::min(seconds, double(std::numeric_limits<qint64>::max() / 2));
    const auto whole = static_cast<qint64>(capped);
    return {whole / 3600, static_cast<int>(whole % 3600 / 60), static_cast<int>(whole % 60)};
}

}  // namespace

StatusLabels::StatusLabels(const MainWindowFacts& facts, const L10nManager& l10n)
    : facts_(facts), l10n_(l10n), sources_(facts, l10n) {}

QString StatusLabels::text(const char* key) const { return l10n_.text(QString::fromLatin1(key)); }

QString StatusLabels::recordingModeStatusText() const {
    if (facts_.recordingModeRaw == QStringLiteral("silentReplay")) {
        return facts_.engine.isReplayBuffering ? text("mode.silent_replay_active") : text("mode.silent_replay_idle");
    }
    return facts_.engine.isRecording ? text("mode.full_recording_active") : text("mode.full_recording_idle");
}

QString StatusLabels::replayScopeText() const {
    return facts_.studio.replayTarget == StudioFacts::ReplayTarget::mainPicture ? text("studio.replay.scope.main")
                                                                                : text("studio.replay.scope.program");
}

StatusLabel StatusLabels::signalStatus() const {
    const CaptureEngineFacts& engine = facts_.engine;
    if (engine.isRecording) {
        return {text("signal.recording"), StatusColor::red};
    }
    const SingleSourceSidebarPresentation::Source& source = sources_.presentation();
    if (source.isExternal()) {
        if (engine.externalVideoSourceUnavailable) {
            return {text("ravik_link.hub_state_interrupted"), StatusColor::amber};
        }
        if (engine.isRunning && engine.hasLiveFrame) {
            return {text("signal.normal"), StatusColor::green};
        }
        return {engine.isRunning ? text("signal.connecting") : text("signal.waiting"), StatusColor::yellow};
    }
    if (source.kind == Kind::primaryPhone) {
        if (facts_.phone.state == PhoneSourceFacts::ConnectionState::connected && facts_.phone.hasReceivedFrame) {
            return {text("signal.normal"), StatusColor::green};
        }
        return {text("signal.connecting"), StatusColor::yellow};
    }
    const bool selected = facts_.selectedDevice() != nullptr;
    if (engine.isRunning && engine.hasLiveFrame) {
        return {text("signal.normal"), StatusColor::green};
    }
    if (engine.isRunning && selected) {
        return {text("signal.connecting"), StatusColor::yellow};
    }
    if (!selected) {
        return {text("signal.standby"), StatusColor::grey};
    }
    return {text("signal.device_selected"), StatusColor::yellow};
}

StatusLabel StatusLabels::signalHealth() const {
    const CaptureEngineFacts& engine = facts_.engine;
    const SingleSourceSidebarPresentation::Source& source = sources_.presentation();
    if (source.isExternal()) {
        if (engine.externalVideoSourceUnavailable) {
            return {text("ravik_link.hub_state_interrupted"), StatusColor::amber};
        }
        return engine.hasLiveFrame ? StatusLabel{text("signal.health_normal"), StatusColor::green}
                                   : StatusLabel{text("signal.waiting"), StatusColor::yellow};
    }
    if (source.kind == Kind::primaryPhone) {
        const bool live =
            facts_.phone.state == PhoneSourceFacts::ConnectionState::connected && facts_.phone.hasReceivedFrame;
        return live ? StatusLabel{text("signal.health_normal"), StatusColor::green}
                    : StatusLabel{text("signal.waiting"), StatusColor::yellow};
    }
    if (!engine.isRunning) {
        return {text("signal.standby"), StatusColor::secondary};
    }
    return engine.hasLiveFrame ? StatusLabel{text("signal.health_normal"), StatusColor::green}
                               : StatusLabel{text("signal.waiting"), StatusColor::yellow};
}

QString StatusLabels::elapsedText(double seconds) {
    const Split s = split(seconds);
    if (s.hours == 0) {
        return QString::asprintf("%02d:%02d", s.minutes, s.seconds);
    }
    return QString::asprintf("%02lld:%02d:%02d", static_cast<long long>(s.hours), s.minutes, s.seconds);
}

QString StatusLabels::formatDuration(double seconds) {
    const Split s = split(seconds);
    if (s.hours == 0) {
        return QString::asprintf("%02d:%02d", s.minutes, s.seconds);
    }
    return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(s.hours), s.minutes, s.seconds);
}

QString StatusLabels::recordingElapsedText() const { return elapsedText(facts_.engine.recordingDuration); }

QString StatusLabels::captureResolutionText() const {
    if (!facts_.engine.actualResolution) {
        return text("diag.not_connected");
    }
    return QString::number(facts_.engine.actualResolution->width()) + QStringLiteral("×") +
           QString::number(facts_.engine.actualResolution->height());
}

QString StatusLabels::permissionStatusText(platform::CaptureAuthorizationStatus status) const {
    using Status = platform::CaptureAuthorizationStatus;
    switch (status) {
    case Status::notDetermined:
        return text("permission.not_determined");
    case Status::restricted:
        return text("permission.restricted");
    case Status::denied:
        return text("permission.denied");
    case Status::authorized:
        return text("permission.authorized");
    }
    return text("permission.unknown");
}

std::vector<std::pair<QString, QString>> StatusLabels::audioInputChoices() const {
    std::vector<std::pair<QString, QString>> choices{{QStringLiteral("none"), text("audio.none")}};
    if (const CaptureDeviceInfo* device = facts_.selectedDevice()) {
        if (facts_.engine.videoCarriesAudio) {
            choices.emplace_back(QStringLiteral("embedded"),
                                 device->name + QStringLiteral(" · ") + text("audio.embedded"));
        }
    }
    for (const RVAudioDeviceInfo& audio : facts_.audioDevices) {
        choices.emplace_back(audio.id, DeviceLabels::audioDeviceDisplayName(facts_.audioDevices, audio));
    }
    return choices;
}

StatusLabel StatusLabels::audioStatus() const {
    const CaptureEngineFacts& engine = facts_.engine;
    if (facts_.audioMuted) {
        return {text("audio.muted"), StatusColor::red};
    }
    const SingleSourceSidebarPresentation::Source& source = sources_.presentation();
    if (source.isExternal()) {
        return {sources_.externalSourceAudioStatusText(), sources_.audioStatusColor()};
    }
    if (source.kind == Kind::primaryPhone) {
        using Audio = PhoneSourceFacts::AudioState;
        const Audio state = facts_.phone.audioState;
        const StatusColor color = state == Audio::receiving           ? StatusColor::green
                                  : state == Audio::silentOrProtected ? StatusColor::amber
                                                                      : StatusColor::secondary;
        return {sources_.androidAudioStatusText(), color};
    }
    if (facts_.micAuthStatus != platform::CaptureAuthorizationStatus::authorized) {
        return {text("onboarding.permission_mic_toast"), StatusColor::amber};
    }
    const bool flowing = facts_.audioCaptureEnabled && engine.hasAudioDataOutput && engine.hasReceivedAudioSample;
    const StatusColor color = flowing ? StatusColor::green : StatusColor::secondary;
    if (engine.isEmbeddedAudio) {
        return {text("audio.embedded"), color};
    }
    const bool capturing = flowing && facts_.selectedAudioDeviceID != QStringLiteral("none") &&
                           !engine.currentAudioDeviceName.isEmpty() &&
                           engine.currentAudioDeviceName != QStringLiteral("-");
    if (capturing) {
        return {text("audio.capturing"), StatusColor::green};
    }
    return {text("audio.off"), StatusColor::secondary};
}

}  // namespace framewell
