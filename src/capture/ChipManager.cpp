#include "capture/ChipManager.h"

#include "app/FileLogger.h"
#include "capture/DeviceStrategy.h"
#include "capture/USBDeviceInfo.h"

#include <QColor>
#include <QPointer>

#include <utility>

namespace framewell {

namespace {

const QString logCategory = QStringLiteral("Capture");

// The classifier's only quality warning today is the low-end chip one; any
// warning it raises is shown through this key so the user reads it in their
// own language.
constexpr const char* lowEndChipWarningKey = "capture.chip_quality.low_end";

QString chipText(const MS213xDeviceInfo& chip) {
    return QStringLiteral("ids=") + usbIdPairText(chip.vid, chip.pid) + QStringLiteral(" interface=") +
           QString::number(chip.hidInterface);
}

}  // namespace

ChipManager& ChipManager::shared() {
    static platform::HidApiHost* const host = new platform::HidApiHost;  // lives until the process ends
    static ChipManager* const instance = new ChipManager(*host);        // never released
    return *instance;
}

ChipManager::ChipManager(platform::HidHost& host, platform::Scheduler* mainScheduler, FileLogger* logger,
                         QObject* parent)
    : QObject(parent),
      host_(host),
      mainScheduler_(mainScheduler),
      logger_(logger),
      hidQueue_(std::make_unique<platform::SerialQueue>(QString::fromLatin1(hidQueueLabel))) {
    libraryStarted_ = host_.startLibrary();
    if (!libraryStarted_) {
        this->logger().log(QStringLiteral("W"), logCategory, QStringLiteral("[Chip HID] HID library did not start"));
    }
}

ChipManager::~ChipManager() {
    pollTimer_.cancel();
    hidQueue_->async([hid = hid_] {
        if (hid->hidHandle) {
            hid->hidHandle->close();
            hid->hidHandle.reset();
        }
    });
    // Runs what is queued (main-thread follow-ups find the manager gone) and
    // joins the queue before the host is told to stop.
    hidQueue_.reset();
    if (libraryStarted_) {
        host_.stopLibrary();
    }
}

platform::Scheduler& ChipManager::mainScheduler() const {
    return mainScheduler_ != nullptr ? *mainScheduler_ : platform::Scheduler::main();
}

FileLogger& ChipManager::logger() const { return logger_ != nullptr ? *logger_ : FileLogger::shared(); }

template <typename Change>
void ChipManager::publish(Change&& change) {
    emit willChange();
    std::forward<Change>(change)();
    emit changed();
}

void ChipManager::setFirmwareInfo(std::optional<FirmwareInfo> info) {
    publish([&] { firmwareInfo_ = std::move(info); });
}

void ChipManager::openChip(const MS213xDeviceInfo& chip, const std::optional<QString>& path) {
    const std::weak_ptr<HidState> weakHid = hid_;
    const QPointer<ChipManager> self(this);
    platform::Scheduler* scheduler = &mainScheduler();
    FileLogger* log = &logger();
    platform::HidHost* host = &host_;
    hidQueue_->async([weakHid, self, scheduler, log, host, chip, path] {
        const std::shared_ptr<HidState> hid = weakHid.lock();
        if (!hid) {
            return;
        }
        if (hid->hidHandle) {
            hid->hidHandle->close();
            hid->hidHandle.reset();
        }
        auto opened = host->open(chip.vid, chip.pid, path);
        if (!opened) {
            hid->discoveredPath.reset();
            hid->discoveredDevInfo.reset();
            if (!hid->didLogNoDeviceForCurrentDisconnect) {
                hid->didLogNoDeviceForCurrentDisconnect = true;
                log->log(QStringLiteral("W"), logCategory,
                         QStringLiteral("[Chip HID] no device ") + chipText(chip) + QStringLiteral(" error=") +
                             opened.error());
            }
            return;
        }
        hid->hidHandle = std::move(*opened);
        hid->discoveredPath = path;
        hid->discoveredDevInfo = chip;
        hid->didLogNoDeviceForCurrentDisconnect = false;
        log->log(QStringLiteral("I"), logCategory, QStringLiteral("[Chip HID] opened ") + chipText(chip));
        scheduler->post([self, chip] {
            ChipManager* const manager = self.data();
            if (manager == nullptr) {
                return;
            }
            manager->publish([manager, &chip] {
                manager->isChipConnected_ = true;
                manager->chipModel_ = chip.name;
                manager->chipVID_ = chip.vid;
                manager->chipPID_ = chip.pid;
            });
        });
    });
}

void ChipManager::stopPolling() {
    pollTimer_.cancel();
    pollTimer_ = {};

    const std::weak_ptr<HidState> weakHid = hid_;
    const QPointer<ChipManager> self(this);
    platform::Scheduler* scheduler = &mainScheduler();
    hidQueue_->async([weakHid, self, scheduler] {
        const std::shared_ptr<HidState> hid = weakHid.lock();
        if (!hid) {
            return;
        }
        if (hid->hidHandle) {
            hid->hidHandle->close();
            hid->hidHandle.reset();
        }
        hid->discoveredPath.reset();
        hid->discoveredDevInfo.reset();
        hid->didLogNoDeviceForCurrentDisconnect = false;
        scheduler->post([self] {
            ChipManager* const manager = self.data();
            if (manager == nullptr) {
                return;
            }
            manager->publish([manager] {
                manager->isChipConnected_ = false;
                manager->chipModel_.clear();
                manager->diagnosticMessages_.clear();
            });
        });
    });
}

std::optional<QString> ChipManager::qualityWarningKey(const DeviceStrategy& strategy) {
    if (!strategy.qualityWarning.has_value()) {
        return std::nullopt;
    }
    return QString::fromLatin1(lowEndChipWarningKey);
}

std::optional<QString> ChipManager::publishQualityWarning(const DeviceStrategy& strategy) {
    std::optional<QString> key = qualityWarningKey(strategy);
    if (!key) {
        return std::nullopt;
    }
    const DiagnosticMessage line{QStringLiteral("exclamationmark.triangle"), *key, QColor(Qt::yellow)};
    if (!diagnosticMessages_.contains(line)) {
        publish([&] { diagnosticMessages_.append(line); });
    }
    return key;
}

}  // namespace framewell
