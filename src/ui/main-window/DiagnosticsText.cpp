#include "ui/main-window/DiagnosticsText.h"

#include "app/L10nManager.h"
#include "app/LogRedaction.h"
#include "capture/CaptureDeviceDescriptions.h"
#include "capture/RecordingBitrate.h"
#include "capture/RecordingCodec.h"
#include "ui/main-window/HomeFolderText.h"
#include "ui/main-window/MainWindowFacts.h"
#include "ui/main-window/StatusLabels.h"

#include <QStringList>

#include <cmath>

namespace framewell {

namespace {

QString orDash(const QString& value) { return value.isEmpty() ? QStringLiteral("-") : value; }

}  // namespace

QString diagnosticsText(const MainWindowFacts& facts, const L10nManager& l10n) {
    const StatusLabels labels(facts, l10n);
    const SourceLabels& sources = labels.sources();
    // Here the primary phone counts as external too.
    const bool external = sources.presentation().kind != SingleSourceSidebarPresentation::Source::Kind::nativeDevice &&
                          sources.presentation().kind != SingleSourceSidebarPresentation::Source::Kind::none;
    const CaptureDeviceInfo* device = facts.selectedDevice();
    const CaptureEngineFacts& engine = facts.engine;

    QString frameRate;
    if (external && std::isfinite(engine.measuredFPS) && engine.measuredFPS > 0) {
        frameRate = QString::asprintf("%.1f FPS", engine.measuredFPS);
    } else if (!device || !device->device) {
        frameRate = QStringLiteral("-");
    } else {
        frameRate = CaptureDeviceDescriptions::activeFrameRateText(*device->device, l10n);
    }

    QString format;
    if (external) {
        format = sources.sourceVideoCodecText();
    } else if (!device || !device->device) {
        format = QStringLiteral("-");
    } else {
        format = CaptureDeviceDescriptions::activeFormatText(*device->device);
    }

    const RecordingCodec codec = fromRawValue<RecordingCodec>(facts.recordingCodecRaw).value_or(RecordingCodec::hevc);
    const RecordingBitrate bitrate =
        fromRawValue<RecordingBitrate>(facts.recordingBitrateRaw).value_or(RecordingBitrate::medium);

    const auto line = [&l10n](const char* key, const QString& value) {
        return l10n.text(QString::fromLatin1(key)) + QLatin1Char('=') + value;
    };
    const QStringList lines{
        line("diag.app", QStringLiteral("Ravik Studio")),
        line("diag.signal", labels.signalStatus().text),
        line("diag.video_device", orDash(engine.currentDeviceName)),
        line("diag.audio_device", external ? sources.externalSourceAudioStatusText() : engine.currentAudioDeviceName),
        line("diag.resolution", labels.captureResolutionText()),
        line("diag.frame_rate", frameRate),
        line("diag.format", format),
        line("diag.recording_codec", rawValue(codec)),
        line("diag.recording_bitrate", displayName(bitrate, l10n)),
        line("diag.camera_permission", labels.permissionStatusText(facts.cameraAuthStatus)),
        line("diag.mic_permission", labels.permissionStatusText(facts.micAuthStatus)),
        line("diag.last_error", orDash(logText(engine.lastError))),
        line("diag.last_screenshot", withHomeAsTilde(facts.lastSnapshotPath)),
        line("diag.last_recording", withHomeAsTilde(engine.lastRecordingPath)),
    };
    return lines.join(QLatin1Char('\n'));
}

}  // namespace framewell
