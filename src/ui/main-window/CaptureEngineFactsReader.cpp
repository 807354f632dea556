#include "ui/main-window/CaptureEngineFactsReader.h"

#include "capture/Resolution4KCoordinator.h"
#include "capture/engine/PreviewSessionStore.h"
#include "enhance/enhancement/V21VideoEnhancementController.h"
#include "platform/capture/CaptureDevice.h"
#include "platform/capture/CaptureDeviceInput.h"

namespace framewell {

namespace {

bool offersSound(const platform::CaptureDeviceInput& input) {
    if (input.hasPort(platform::CaptureMediaType::audio) || input.hasPort(platform::CaptureMediaType::muxed)) {
        return true;
    }
    const std::shared_ptr<platform::CaptureDevice>& device = input.device();
    return device && (device->hasMediaType(platform::CaptureMediaType::audio) ||
                      device->hasMediaType(platform::CaptureMediaType::muxed));
}

}  // namespace

CaptureEngineFacts readCaptureEngineFacts(const PreviewSessionStore& store) {
    CaptureEngineFacts facts;
    facts.isRunning = store.isRunning();
    facts.hasLiveFrame = store.hasLiveFrame();
    facts.hasFreshVideoSignal = store.hasFreshVideoSignal();
    facts.isSourceSleeping = store.isSourceSleeping();
    facts.isRecording = store.isRecording();
    facts.isReplayBuffering = store.isReplayBuffering();
    facts.recordingDuration = store.recordingDuration();
    facts.recordedFileSize = store.recordedFileSize();
    facts.actualResolution = store.actualResolution();
    facts.measuredFPS = store.measuredFPS();
    facts.currentDeviceName = store.currentDeviceName();
    facts.activePixelFormat = store.activePixelFormat();
    facts.lastError = store.lastError();
    facts.lastRecordingPath = store.lastRecordingPath();

    facts.isExternalVideoSourceActive = store.isExternalVideoSourceActive();
    facts.externalVideoSourceUnavailable = store.externalVideoSourceUnavailable();
    facts.externalVideoSourceName = store.externalVideoSourceName();
    facts.confirmedPrimarySource = store.confirmedPrimarySource();

    facts.hasReceivedAudioSample = store.hasReceivedAudioSample();
    facts.isEmbeddedAudio = store.isEmbeddedAudio();
    facts.hasAudioDataOutput = store.audioDataOutput() != nullptr;
    facts.isAudioPassthroughEnabled = store.isAudioPassthroughEnabled();
    facts.currentAudioDeviceName = store.currentAudioDeviceName();
    if (const std::shared_ptr<platform::CaptureDeviceInput> input = store.currentVideoInput()) {
        facts.videoCarriesAudio = offersSound(*input);
        if (const std::shared_ptr<platform::CaptureDevice>& device = input->device()) {
            facts.currentInputMinFrameDuration = device->activeVideoMinFrameDuration();
        }
    }

    const CaptureEngineSettings& settings = store.settings();
    facts.isHighlightEnabled = settings.isHighlightEnabled;
    facts.highlightCount = store.highlightCount();

    facts.recordingResolutionLimit = settings.recordingResolutionLimit;
    facts.recordingFrameRateLimit = settings.recordingFrameRateLimit;
    if (const auto& output = store.activeRecordingOutput()) {
        facts.activeRecordingOutput =
            CaptureEngineFacts::RecordingOutput{output->width, output->height, output->fps, output->includesGeneratedFrames};
    }

    facts.isVideoEnhancementEnabled = isV21VideoEnhancementEnabled();

    facts.systemChipName = store.systemChipName();
    facts.cpuPercent = store.normalizedCPULoad().first;
    facts.memoryPercent = store.systemMemoryUsage();
    facts.thermalStateText = store.systemThermalState();
    facts.systemHealthLevel = store.systemHealthLevel();

    facts.gameSessionDuration = store.gameSessionDuration();
    facts.totalPlayTime = store.totalPlayTime();

    facts.fourKState = store.resolution4K().state();
    return facts;
}

}  // namespace framewell
