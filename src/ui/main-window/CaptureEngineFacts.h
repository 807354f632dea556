#pragma once

#include "capture/RecordingFrameRateLimit.h"
#include "capture/Resolution4KCoordinator.h"
#include "capture/RecordingResolutionLimit.h"
#include "capture/engine/MacPrimarySourceIdentity.h"
#include "platform/capture/CaptureDeviceDescription.h"

#include <QSize>
#include <QString>

#include <optional>

namespace framewell {

// What the main window reads of the capture engine, copied once per sync.
struct CaptureEngineFacts {
    bool isRunning = false;
    bool hasLiveFrame = false;
    bool hasFreshVideoSignal = false;
    bool isSourceSleeping = false;
    bool isRecording = false;
    bool isReplayBuffering = false;
    double recordingDuration = 0;  // seconds; may arrive non-finite or negative
    qint64 recordedFileSize = 0;   // bytes; may arrive negative
    std::optional<QSize> actualResolution;
    double measuredFPS = 0;  // may arrive non-finite
    QString currentDeviceName;
    QString activePixelFormat;
    QString lastError;
    QString lastRecordingPath;

    // External (phone and link) sources.
    bool isExternalVideoSourceActive = false;
    bool externalVideoSourceUnavailable = false;
    QString externalVideoSourceName;
    std::optional<MacPrimarySourceIdentity> confirmedPrimarySource;

    // Audio.
    bool hasReceivedAudioSample = false;
    bool isEmbeddedAudio = false;
    bool hasAudioDataOutput = false;
    bool isAudioPassthroughEnabled = false;
    QString currentAudioDeviceName;
    // The video carries sound: the current video input has an audio or
    // muxed port, or else (also without a current input) the selected device
    // reports audio or muxed media.
    bool videoCarriesAudio = false;
    // The minimum frame duration of the device behind the current video input.
    std::optional<platform::CaptureFrameDuration> currentInputMinFrameDuration;

    // Highlights.
    bool isHighlightEnabled = false;
    int highlightCount = 0;

    // Recording limits and the running recording's output.
    RecordingResolutionLimit recordingResolutionLimit = RecordingResolutionLimit::source;
    RecordingFrameRateLimit recordingFrameRateLimit = RecordingFrameRateLimit::source;
    struct RecordingOutput {
        int width = 0;
        int height = 0;
        int fps = 0;
        bool includesGeneratedFrames = false;
    };
    std::optional<RecordingOutput> activeRecordingOutput;

    bool isVideoEnhancementEnabled = false;

    // The machine, as the engine's system monitor last saw it.
    QString systemChipName;
    double cpuPercent = 0;     // the process's load spread over all processors, 0...100
    double memoryPercent = 0;  // of physical memory
    QString thermalStateText;  // already localized
    int systemHealthLevel = 0;  // 0 good ... 3 critical

    // Play time, in seconds.
    double gameSessionDuration = 0;
    double totalPlayTime = 0;

    // The 4K upgrade of the current capture card.
    Resolution4KCoordinator::UpgradeState fourKState = Resolution4KCoordinator::UpgradeState::idle();
};

}  // namespace framewell
