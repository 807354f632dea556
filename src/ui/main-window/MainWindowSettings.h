#pragma once

#include <QLatin1String>
#include <QString>

namespace framewell {

namespace platform {
class UserDefaults;
}

// One stored setting of the main window: its user-defaults key and the value
// it reads as when the key is absent or holds a value of another type.
template <typename T>
struct Key {
    const char* name;
    T defaultValue;
};

// The main window's stored settings, read and written through their keys;
// the window keeps no copy. A stored value of the wrong type, an integer
// outside int's range or a non-finite double reads as the default. Main
// thread; the defaults store is borrowed and must outlive this object.
class MainWindowSettings {
public:
    explicit MainWindowSettings(platform::UserDefaults& defaults) : defaults_(defaults) {}

    bool read(const Key<bool>& key) const;
    int read(const Key<int>& key) const;
    double read(const Key<double>& key) const;
    QString read(const Key<QLatin1String>& key) const;

    void write(const Key<bool>& key, bool value);
    void write(const Key<int>& key, int value);
    void write(const Key<double>& key, double value);
    void write(const Key<QLatin1String>& key, const QString& value);

    platform::UserDefaults& defaults() const { return defaults_; }

    // Phone and remote control.
    static constexpr Key<bool> iosRemoteControlEnabled{"ravik.iOSRemoteControlExperimentalEnabled", false};
    static constexpr Key<bool> iosRemoteControlConsent{"ravik.iOSRemoteControlConsent", false};
    static constexpr Key<bool> didShowPhoneControlHint{"androidPhoneSource.didShowControlHint", false};
    static constexpr Key<bool> didShowIOSRemoteControlHint{"ravik.iOSRemoteControlDidShowControlHint", false};
    static constexpr Key<bool> phoneSourceBadgeCompact{"androidPhoneSource.connectionBadgeCompact", false};
    static constexpr Key<bool> prefersDeviceView{"phoneSource.prefersDeviceView", false};
    // The single workspace saved while the director runs.
    static constexpr Key<bool> persistedSingleWorkspaceSnapshotCaptured{"studio.singleWorkspace.hasSnapshot.v1", false};
    static constexpr Key<QLatin1String> persistedSingleWorkspaceDeviceID{"studio.singleWorkspace.deviceID.v1",
                                                                         QLatin1String("")};
    static constexpr Key<QLatin1String> persistedSingleWorkspaceDeviceName{"studio.singleWorkspace.deviceName.v1",
                                                                           QLatin1String("")};
    static constexpr Key<QLatin1String> persistedSingleWorkspaceAudioSelectionID{
        "studio.singleWorkspace.audioSelectionID.v1", QLatin1String("")};
    static constexpr Key<QLatin1String> preferredAppearanceRaw{"preferredAppearance", QLatin1String("system")};
    static constexpr Key<QLatin1String> deviceHudDensity{"preferredHudDensity", QLatin1String("comfortable")};
    static constexpr Key<QLatin1String> deviceTimeFormat{"preferredTimeFormat", QLatin1String("24h")};
    static constexpr Key<bool> deviceReduceMotion{"preferredReduceMotion", false};
    static constexpr Key<bool> simpleLayout{"ui_simple_layout", false};
    static constexpr Key<bool> showDiagnostics{"showDiagnostics", true};
    static constexpr Key<bool> isMirrorEnabled{"isMirrorEnabled", false};
    static constexpr Key<QLatin1String> previewScaleModeRaw{"previewScaleMode", QLatin1String("fit")};
    static constexpr Key<bool> hasSeenLightStudio{"lightStudio.feature.seen.v2.0.0", false};
    static constexpr Key<bool> hasSeenDirector{"director.feature.seen.v2.0.0", false};
    static constexpr Key<bool> hasSeenRavikLink{"ravikLink.feature.seen.v2.0.0", false};
    static constexpr Key<QLatin1String> v2GuideProgressRaw{"macOS.v2FeatureGuide.progress", QLatin1String("")};
    static constexpr Key<QLatin1String> firstRunRevision{"macOS.firstRunGuide.revision", QLatin1String("")};
    static constexpr Key<bool> highlightGuideCompleted{"highlightGuideCompleted", false};
    static constexpr Key<QLatin1String> macOSCapturePixelFormatPreference{"macOSCapturePixelFormatPreference",
                                                                          QLatin1String("auto")};
    // Audio.
    static constexpr Key<bool> audioCaptureEnabled{"audioCaptureEnabled", true};
    static constexpr Key<bool> audioMuted{"audioMuted", false};
    static constexpr Key<QLatin1String> lastActiveAudioDeviceID{"lastActiveAudioDeviceID", QLatin1String("")};
    static constexpr Key<QLatin1String> recordingModeRaw{"recordingMode", QLatin1String("fullRecording")};
    static constexpr Key<QLatin1String> recordingCodecRaw{"recordingCodec", QLatin1String("H.265 (HEVC)")};
    static constexpr Key<QLatin1String> recordingBitrateRaw{"recordingBitrate", QLatin1String("medium")};
    static constexpr Key<QLatin1String> audioCodecRaw{"audioCodec", QLatin1String("aac")};
    static constexpr Key<QLatin1String> containerFormatRaw{"containerFormat", QLatin1String("MP4")};
    static constexpr Key<QLatin1String> recordingNamePrefix{"recordingNamePrefix", QLatin1String("")};
    static constexpr Key<QLatin1String> customRecordingDir{"customRecordingDir", QLatin1String("")};
    static constexpr Key<QLatin1String> customSnapshotDir{"customSnapshotDir", QLatin1String("")};
    static constexpr Key<QLatin1String> customGIFDir{"customGIFDir", QLatin1String("")};
    static constexpr Key<bool> organizeMediaByDate{"media.organizeByDate.v1", false};
    static constexpr Key<bool> openFolderAfterRecording{"openFolderAfterRecording", false};
    static constexpr Key<bool> autoCopyDiagnosticsAfterRecording{"autoCopyDiagnosticsAfterRecording", false};
    static constexpr Key<int> recordingStartDelay{"recordingStartDelay", 0};
    static constexpr Key<bool> skipModeSwitchConfirm{"skipModeSwitchConfirm", false};
    static constexpr Key<bool> compactPreviewAlwaysOnTop{"compactPreviewAlwaysOnTop", true};
    // Composition guides and monitor analysis.
    static constexpr Key<QLatin1String> compGuidesCurrent{"compositionGuides.current.v1", QLatin1String("")};
    static constexpr Key<bool> compScanlines{"preview.scanlines.v1", false};
    static constexpr Key<bool> compLcdGrid{"preview.lcdGrid.v1", false};
    static constexpr Key<int> compLineColor{"compositionGuides.lineColor.v1", 0};
    static constexpr Key<double> compLineOpacity{"compositionGuides.lineOpacity.v1", 0.9};
    static constexpr Key<int> compMonitorScope{"monitor.analysis.scope.v1", 0};
    static constexpr Key<bool> compMonitorZebra{"monitor.analysis.zebra.v1", false};
    static constexpr Key<bool> compMonitorPeaking{"monitor.analysis.peaking.v1", false};
    static constexpr Key<int> compMonitorThreshold{"monitor.analysis.threshold.v1", 230};
    // Written by the onboarding; read once when the window is first installed.
    static constexpr Key<bool> onboardingComplete{"macOS_onboardingComplete", false};

private:
    platform::UserDefaults& defaults_;
};

}  // namespace framewell
