#pragma once

#include "capture/DiagnosticMessage.h"
#include "capture/EDIDInfo.h"
#include "capture/FirmwareInfo.h"
#include "capture/SignalEvent.h"
#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "platform/WorkItem.h"
#include "platform/usb/HidDevice.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace framewell {

class FileLogger;
struct DeviceStrategy;

// One MacroSilicon MS213x-family chip on the USB bus.
struct MS213xDeviceInfo {
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::int32_t hidInterface = 0;  // number of the chip's HID interface
    bool isSeries = false;
    QString name;  // display name of the chip

    friend bool operator==(const MS213xDeviceInfo&, const MS213xDeviceInfo&) = default;
};

// The process-wide holder of what is known about a capture card's chip
// (reached over USB HID): connection and model, HDMI input, USB output and
// audio format, picture controls, diagnostic lines, the signal timeline,
// firmware and display identification facts. It owns the HID library's use
// and the one HID device handle.
//
// Published fields change only on the main thread; willChange() is emitted
// before and changed() after each change. All HID handle work runs on the
// serial queue "com.ravik.chip.hid", never on the main thread.
class ChipManager final : public QObject {
    Q_OBJECT
public:
    // Length bound of signalEvents().
    static constexpr int maxSignalEvents = 50;
    // Picture-control value (0...255) the chip starts with.
    static constexpr std::uint8_t startupPictureValue = 128;
    // Label of the queue that serialises all HID handle work.
    static constexpr const char* hidQueueLabel = "com.ravik.chip.hid";

    // The one instance of the process, created on first use on the calling
    // thread and never released. It uses the real HID library, the main
    // scheduler and the shared log.
    static ChipManager& shared();

    // A manager over `host`. Starts the HID library (a failed start is
    // logged; the manager still works and simply opens nothing).
    // `mainScheduler` and `logger` default to Scheduler::main() and
    // FileLogger::shared(), looked up when first needed.
    explicit ChipManager(platform::HidHost& host, platform::Scheduler* mainScheduler = nullptr,
                         FileLogger* logger = nullptr, QObject* parent = nullptr);
    // Does what stopPolling() does to the handle, waits for the HID queue to
    // finish, then stops the HID library if this manager started it.
    ~ChipManager() override;

    ChipManager(const ChipManager&) = delete;
    ChipManager& operator=(const ChipManager&) = delete;

    // Published state (main thread).
    bool isChipConnected() const { return isChipConnected_; }
    const QString& chipModel() const { return chipModel_; }
    std::uint16_t chipVID() const { return chipVID_; }
    std::uint16_t chipPID() const { return chipPID_; }
    bool hdmiSignalPresent() const { return hdmiSignalPresent_; }
    int hdmiInputWidth() const { return hdmiInputWidth_; }
    int hdmiInputHeight() const { return hdmiInputHeight_; }
    const QString& hdmiColorDepth() const { return hdmiColorDepth_; }
    const QString& hdmiColorSpace() const { return hdmiColorSpace_; }
    int hdmiInputFPS() const { return hdmiInputFPS_; }
    int usbOutputWidth() const { return usbOutputWidth_; }
    int usbOutputHeight() const { return usbOutputHeight_; }
    int usbOutputFPS() const { return usbOutputFPS_; }
    const QString& audioSampleRate() const { return audioSampleRate_; }
    const QString& audioChannels() const { return audioChannels_; }
    const QString& chipIDName() const { return chipIDName_; }
    const QString& hdmiResolutionName() const { return hdmiResolutionName_; }
    const QString& scalerInfo() const { return scalerInfo_; }
    double hwBrightness() const { return hwBrightness_; }
    double hwContrast() const { return hwContrast_; }
    double hwSaturation() const { return hwSaturation_; }
    double hwHue() const { return hwHue_; }
    const QList<DiagnosticMessage>& diagnosticMessages() const { return diagnosticMessages_; }
    double preciseRefreshRate() const { return preciseRefreshRate_; }
    double pixelClockMHz() const { return pixelClockMHz_; }
    const QList<SignalEvent>& signalEvents() const { return signalEvents_; }
    int audioChannelCount() const { return audioChannelCount_; }
    const std::optional<FirmwareInfo>& firmwareInfo() const { return firmwareInfo_; }
    const std::optional<EDIDInfo>& edidInfo() const { return edidInfo_; }
    bool isReadingFlash() const { return isReadingFlash_; }

    // Main thread.
    void setFirmwareInfo(std::optional<FirmwareInfo> info);

    // Opens the chip's HID device on the HID queue (by `path` when given,
    // else by its ids), closing a handle that is open. On success the
    // manager then publishes the chip as connected with its name and ids; a
    // failure is logged once per disconnection and publishes nothing.
    // Main thread.
    void openChip(const MS213xDeviceInfo& chip, const std::optional<QString>& path = std::nullopt);

    // Stops the poll, then on the HID queue closes the handle if one is open
    // and forgets the found chip, then on the main thread publishes the chip
    // as disconnected (no model, no diagnostic lines). Other published
    // fields keep their values. Any number of calls is harmless. Main thread.
    void stopPolling();

    // The localisation key of the quality warning a capture strategy
    // carries, or none when it carries none.
    static std::optional<QString> qualityWarningKey(const DeviceStrategy& strategy);
    // Adds the strategy's quality warning to the diagnostic lines as its
    // localisation key (once; a line already listed is not repeated) and
    // returns the key; a strategy without a warning changes nothing.
    // Main thread.
    std::optional<QString> publishQualityWarning(const DeviceStrategy& strategy);

    // The queue of all HID handle work (tests wait on it).
    platform::SerialQueue& hidQueue() { return *hidQueue_; }

signals:
    void willChange();
    void changed();

private:
    // Touched only on the HID queue.
    struct HidState {
        std::unique_ptr<platform::HidDevice> hidHandle;
        std::optional<QString> discoveredPath;
        std::optional<MS213xDeviceInfo> discoveredDevInfo;
        bool didLogNoDeviceForCurrentDisconnect = false;
    };

    platform::Scheduler& mainScheduler() const;
    FileLogger& logger() const;
    template <typename Change>
    void publish(Change&& change);

    platform::HidHost& host_;
    platform::Scheduler* mainScheduler_;
    FileLogger* logger_;
    bool libraryStarted_ = false;
    platform::WorkItem pollTimer_;  // the repeating chip poll; nothing starts it yet

    bool isChipConnected_ = false;
    QString chipModel_;
    std::uint16_t chipVID_ = 0;
    std::uint16_t chipPID_ = 0;
    bool hdmiSignalPresent_ = false;
    int hdmiInputWidth_ = 0;
    int hdmiInputHeight_ = 0;
    QString hdmiColorDepth_;
    QString hdmiColorSpace_;
    int hdmiInputFPS_ = 0;
    int usbOutputWidth_ = 0;
    int usbOutputHeight_ = 0;
    int usbOutputFPS_ = 0;
    QString audioSampleRate_;
    QString audioChannels_;
    QString chipIDName_;
    QString hdmiResolutionName_;
    QString scalerInfo_;
    double hwBrightness_ = 0.5;
    double hwContrast_ = 0.5;
    double hwSaturation_ = 0.5;
    double hwHue_ = 0.5;
    QList<DiagnosticMessage> diagnosticMessages_;
    double preciseRefreshRate_ = 0;
    double pixelClockMHz_ = 0;
    QList<SignalEvent> signalEvents_;
    int audioChannelCount_ = 0;
    std::optional<FirmwareInfo> firmwareInfo_;
    std::optional<EDIDInfo> edidInfo_;
    bool isReadingFlash_ = false;

    std::shared_ptr<HidState> hid_ = std::make_shared<HidState>();
    // Last: destroyed first, so queued HID jobs finish while the rest exists.
    std::unique_ptr<platform::SerialQueue> hidQueue_;
};

}  // namespace framewell
