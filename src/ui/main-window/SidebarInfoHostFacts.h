#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace framewell {

// How a row of the information panel is drawn.
enum class SidebarIALevel { normal, secondary, warning, error };

// One row of the source's extra facts in the information panel.
struct SidebarInfoItem {
    QString label;
    QString value;
    SidebarIALevel level = SidebarIALevel::normal;
    std::optional<double> meter;  // a 0...1 bar beside the value; none: no bar
    friend bool operator==(const SidebarInfoItem&, const SidebarInfoItem&) = default;
};

// What the information panel shows about the current source, the recording
// and the machine. Texts are already localized; an empty optional hides its
// row.
struct SidebarInfoHostFacts {
    // The source.
    QString deviceType;
    std::vector<SidebarInfoItem> sourceExtras;
    QString colorText;
    QString fourKText;
    SidebarIALevel fourKLevel = SidebarIALevel::normal;
    std::optional<QString> previewText;

    // Signal and audio.
    QString signalText;
    SidebarIALevel signalLevel = SidebarIALevel::normal;
    QString audioText;
    bool audioWarning = false;
    std::optional<double> audioLevel;
    std::optional<double> audioSyncOffsetMs;

    // The recording.
    bool isRecording = false;
    std::optional<QString> recordingElapsed;
    std::optional<QString> recordingSize;
    QString recordingBitrate;
    std::optional<bool> virtualCameraOn;

    // The machine.
    std::optional<QString> chip;
    std::optional<double> cpuPercent;
    std::optional<double> memoryPercent;
    std::optional<QString> thermalText;
    std::optional<int> thermalLevel;  // 0 good ... 3 critical
    std::optional<QString> gpuName;
    std::optional<double> gpuUsagePercent;
    std::optional<double> vramUsedMB;
    std::optional<double> vramTotalMB;
    std::optional<double> gpuTempC;
    std::optional<double> gpuEncoderPercent;

    // Play time and the last error.
    std::optional<QString> sessionTime;
    std::optional<QString> totalTime;
    std::optional<QString> errorText;

    friend bool operator==(const SidebarInfoHostFacts&, const SidebarInfoHostFacts&) = default;
};

}  // namespace framewell
