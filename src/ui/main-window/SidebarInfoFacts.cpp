#include "ui/main-window/SidebarInfoFacts.h"

#include "app/L10nManager.h"
#include "capture/CaptureDeviceDescriptions.h"
#include "capture/RecordingBitrate.h"
#include "ui/main-window/DeviceLabels.h"
#include "ui/main-window/MainWindowFacts.h"
#include "ui/main-window/PhoneControlTargeting.h"
#include "ui/main-window/StatusLabels.h"

namespace framewell {

namespace {

using Kind = SingleSourceSidebarPresentation::Source::Kind;
using IdentityKind = MacPrimarySourceIdentity::Kind;
using UpgradeKind = Resolution4KCoordinator::UpgradeState::Kind;

QString text(const L10nManager& l10n, const char* key) { return l10n.text(QString::fromLatin1(key)); }

// A source row without a meter.
SidebarInfoItem row(QString label, QString value, SidebarIALevel level = SidebarIALevel::normal) {
    return SidebarInfoItem{std::move(label), std::move(value), level, std::nullopt};
}

// The platform of a held link source on its own: "iOS · RAVIK Link" reads "iOS".
QString heldLinkPlatform(const SourceLabels& sources, const L10nManager& l10n) {
    QString title = sources.platformQualifiedLinkTitle(sources.heldExternalSourceTitle(), text(l10n, "ravik_link.title"));
    return title.remove(QStringLiteral(" · RAVIK Link"));
}

QString heldSystemText(const SingleSourceSidebarPresentation::Source& source, const SourceLabels& sources,
                       const L10nManager& l10n) {
    if (!source.identity) {
        return QStringLiteral("—");
    }
    switch (source.identity->kind) {
    case IdentityKind::ravikLink:
        return heldLinkPlatform(sources, l10n);
    case IdentityKind::androidADB:
        return QStringLiteral("Android");
    case IdentityKind::nativeCapture:
        break;
    }
    return QStringLiteral("—");
}

void fillExternalSource(SidebarInfoHostFacts& info, const SingleSourceSidebarPresentation::Source& source,
                        const SourceLabels& sources, const L10nManager& l10n) {
    if (source.kind == Kind::retainedLink) {
        info.deviceType = text(l10n, "ravik_link.title");
        info.sourceExtras = {
            row(text(l10n, "android_source.system"),
                sources.linkControlPlatformName(source.linkID, sources.retainedLinkDisplayName(source.linkID))),
            row(text(l10n, "sidebar.transport"), text(l10n, "android_source.mode_link")),
        };
        info.audioWarning = sources.audioStatusColor() != StatusColor::green;
    } else {
        info.deviceType = sources.primarySourceKindTitle(source.identity);
        info.sourceExtras = {
            row(text(l10n, "android_source.system"), heldSystemText(source, sources, l10n)),
            row(text(l10n, "sidebar.transport"), sources.primarySourceModeText(source.identity)),
        };
        // A held source's sound is not checked here, so it is never shown as settled.
        info.audioWarning = true;
    }
    info.audioText = sources.externalSourceAudioStatusText();
}

void fillPrimaryPhone(SidebarInfoHostFacts& info, const MainWindowFacts& facts, const SourceLabels& sources,
                      const L10nManager& l10n) {
    const PhoneControlTargeting control(facts);
    const bool controlled = control.isIOSRemoteControlTarget() || control.isAndroidControlActive();
    const SidebarIALevel controlLevel =
        !controlled && !control.isPhoneControlAvailable() ? SidebarIALevel::secondary : SidebarIALevel::normal;
    info.deviceType = text(l10n, "android_source.title");
    info.sourceExtras = {
        row(text(l10n, "android_source.system"), sources.phoneSourcePlatformName()),
        row(text(l10n, "sidebar.transport"), sources.androidConnectionModeText()),
        row(text(l10n, "android_source.control"), control.phoneControlModeText(l10n), controlLevel),
    };
    info.audioText = sources.androidAudioStatusText();
    info.audioWarning = facts.phone.audioState != PhoneSourceFacts::AudioState::receiving;
}

void fillNativeDevice(SidebarInfoHostFacts& info, const CaptureDeviceInfo& device, const MainWindowFacts& facts,
                      const StatusLabels& labels, const L10nManager& l10n) {
    info.deviceType = device.isCamera() ? text(l10n, "sidebar.camera_mirrored") : text(l10n, "sidebar.capture_card");
    const StatusLabel audio = labels.audioStatus();
    info.audioText = facts.engine.currentAudioDeviceName + QStringLiteral(" · ") + audio.text;
    info.audioWarning = audio.color != StatusColor::green && audio.color != StatusColor::primary;
    if (device.device) {
        info.colorText = CaptureDeviceDescriptions::colorDescription(*device.device, l10n);
    }
    const Resolution4KCoordinator::UpgradeState& fourK = facts.engine.fourKState;
    info.fourKText = l10n.text(fourK.statusTextKey());
    if (fourK.kind() == UpgradeKind::rolledBack || fourK.kind() == UpgradeKind::failed) {
        info.fourKText += QStringLiteral(" · ") + fourK.reason();
        info.fourKLevel = SidebarIALevel::warning;
    }
}

RecordingBitrate storedBitrate(const QString& raw) {
    return fromRawValue<RecordingBitrate>(raw).value_or(RecordingBitrate::medium);
}

}  // namespace

SidebarInfoHostFacts sidebarInfoHostFacts(const MainWindowFacts& facts, const L10nManager& l10n) {
    const StatusLabels labels(facts, l10n);
    const SourceLabels& sources = labels.sources();
    const SingleSourceSidebarPresentation::Source& source = sources.presentation();
    const CaptureEngineFacts& engine = facts.engine;

    SidebarInfoHostFacts info;
    switch (source.kind) {
    case Kind::retainedLink:
    case Kind::heldExternal:
        fillExternalSource(info, source, sources, l10n);
        break;
    case Kind::primaryPhone:
        fillPrimaryPhone(info, facts, sources, l10n);
        break;
    case Kind::nativeDevice:
    case Kind::none:
        if (const CaptureDeviceInfo* device = facts.selectedDevice()) {
            fillNativeDevice(info, *device, facts, labels, l10n);
        }
        break;
    }

    info.signalText = labels.signalStatus().text;
    info.signalLevel = engine.hasLiveFrame || engine.isRecording ? SidebarIALevel::normal : SidebarIALevel::warning;

    info.isRecording = engine.isRecording;
    if (engine.isRecording) {
        info.recordingElapsed = labels.recordingElapsedText();
        if (engine.recordedFileSize > 0) {
            info.recordingSize = DeviceLabels::fileSizeText(engine.recordedFileSize);
        }
    }
    info.recordingBitrate = displayName(storedBitrate(facts.recordingBitrateRaw), l10n);

    if (!engine.systemChipName.isEmpty()) {
        info.chip = engine.systemChipName;
    }
    info.cpuPercent = engine.cpuPercent;
    info.memoryPercent = engine.memoryPercent;
    info.thermalText = engine.thermalStateText;
    info.thermalLevel = engine.systemHealthLevel;

    if (engine.gameSessionDuration > 0 || engine.totalPlayTime > 0) {
        info.sessionTime = StatusLabels::formatDuration(engine.gameSessionDuration);
        info.totalTime = StatusLabels::formatDuration(engine.totalPlayTime + engine.gameSessionDuration);
    }
    if (!engine.lastError.isEmpty()) {
        info.errorText = engine.lastError;
    }
    return info;
}

}  // namespace framewell
