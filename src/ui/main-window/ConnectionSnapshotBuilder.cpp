#include "ui/main-window/ConnectionSnapshotBuilder.h"

#include "capture/recording/RecordingFrameDecimator.h"
#include "ui/main-window/MainWindowFacts.h"

#include <cmath>

namespace framewell {

namespace {

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0; }

std::optional<std::int64_t> linkMbps(int speedCode) {
    switch (speedCode) {
    case 2:
        return 480;
    case 3:
        return 5000;
    case 4:
        return 10000;
    case 5:
        return 20000;
    default:
        return std::nullopt;
    }
}

bool isHDRTransfer(const platform::CaptureFormatDescription& format) {
    if (!format.extensions) {
        return false;
    }
    const QString name =
        format.extensions->value(QString::fromLatin1(platform::captureTransferFunctionKey)).toString().toUpper();
    return name.contains(QStringLiteral("2084")) || name.contains(QStringLiteral("HLG")) ||
           name.contains(QStringLiteral("2100"));
}

}  // namespace

std::optional<QString> ConnectionSnapshotBuilder::normalizedPixelFormatName(const std::optional<QString>& code) {
    if (!code || code->isEmpty()) {
        return std::nullopt;
    }
    const QString upper = code->toUpper();
    const auto in = [&upper](std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (upper == QLatin1String(name)) {
                return true;
            }
        }
        return false;
    };
    if (in({"420V", "420F", "NV12"})) {
        return QStringLiteral("NV12");
    }
    if (in({"YUVS", "2VUY", "YUY2"})) {
        return QStringLiteral("YUY2");
    }
    if (in({"MJPG", "JPEG"})) {
        return QStringLiteral("MJPEG");
    }
    if (in({"P010", "X420"})) {
        return QStringLiteral("P010");
    }
    return upper;
}

V21ConnectionSnapshot ConnectionSnapshotBuilder::make(const MainWindowFacts& facts) {
    const CaptureEngineFacts& engine = facts.engine;
    const CaptureDeviceInfo* device = facts.selectedDevice();
    const platform::CaptureFormatDescription* format =
        device && device->device ? device->device->activeFormat() : nullptr;

    V21ConnectionSnapshot s;
    s.sourcePresent = device != nullptr;
    s.videoReady = device && engine.isRunning && engine.hasFreshVideoSignal && !engine.isSourceSleeping;
    s.audioSelected = facts.audioCaptureEnabled && facts.selectedAudioDeviceID != QStringLiteral("none");
    s.audioReady = s.audioSelected && engine.hasReceivedAudioSample;
    s.monitoringMuted = facts.audioMuted || !engine.isAudioPassthroughEnabled;
    s.enhancementAvailable = engine.isVideoEnhancementEnabled;
    if (device && device->usbInfo) {
        s.usbLinkMbps = linkMbps(device->usbInfo->usbSpeedRaw);
        s.chipHint = device->usbInfo->captureChipDescription();
    }
    if (format) {
        s.pixelFormat = normalizedPixelFormatName(format->fourCC);
        s.hdrActive = isHDRTransfer(*format);
    }
    if (engine.isEmbeddedAudio) {
        if (device) {
            s.audioDeviceName = device->name;
        }
    } else if (!engine.currentAudioDeviceName.isEmpty() && engine.currentAudioDeviceName != QStringLiteral("-")) {
        s.audioDeviceName = engine.currentAudioDeviceName;
    }
    if (device) {
        s.deviceName = device->name;
    }
    if (engine.actualResolution) {
        s.sourceWidth = engine.actualResolution->width();
        s.sourceHeight = engine.actualResolution->height();
    }
    s.measuredFPS = finiteOrZero(engine.measuredFPS);
    s.isFullscreen = facts.isFullScreen;
    if (engine.currentInputMinFrameDuration && engine.currentInputMinFrameDuration->isValid() &&
        engine.currentInputMinFrameDuration->seconds() > 0) {
        s.nominalFPS = 1.0 / engine.currentInputMinFrameDuration->seconds();
    }
    const bool external = engine.isExternalVideoSourceActive;
    const RecordingResolutionLimit limit =
        external ? RecordingResolutionLimit::source : engine.recordingResolutionLimit;
    const QSize recording = limitedRecordingSize(s.sourceWidth, s.sourceHeight, limit);
    s.recordingWidth = recording.width();
    s.recordingHeight = recording.height();
    if (!external) {
        s.recordingMaxShortSide = limit == RecordingResolutionLimit::p1080  ? 1080
                                  : limit == RecordingResolutionLimit::p720 ? 720
                                                                            : 0;
        s.recordingMaxFPS = engine.recordingFrameRateLimit == RecordingFrameRateLimit::fps60   ? 60
                            : engine.recordingFrameRateLimit == RecordingFrameRateLimit::fps30 ? 30
                                                                                               : 0;
    }
    if (engine.activeRecordingOutput) {
        s.activeRecordingWidth = engine.activeRecordingOutput->width;
        s.activeRecordingHeight = engine.activeRecordingOutput->height;
        s.activeRecordingFPS = engine.activeRecordingOutput->fps;
        s.activeRecordingIncludesGeneratedFrames = engine.activeRecordingOutput->includesGeneratedFrames;
    }
    return s;
}

}  // namespace framewell
