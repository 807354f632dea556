#pragma once

#include "platform/usb/HidDevice.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace framewell::test {

// A scripted HID device: reads return the queued replies in order (an empty
// array, "timed out", once they run out), writes are recorded, and a
// scripted error makes every later call fail. Thread-safe, because the code
// under test uses it from its own queue.
class FakeHidDevice final : public platform::HidDevice {
public:
    struct Log {
        std::mutex mutex;
        std::vector<QByteArray> featureReports;
        std::vector<QByteArray> outputReports;
        std::vector<platform::Duration> readTimeouts;
        int closeCount = 0;
    };

    explicit FakeHidDevice(std::shared_ptr<Log> log = std::make_shared<Log>()) : log_(std::move(log)) {}

    void queueRead(QByteArray reply) {
        const std::lock_guard lock(mutex_);
        reads_.push_back(std::move(reply));
    }
    void failWith(QString error) {
        const std::lock_guard lock(mutex_);
        error_ = std::move(error);
    }
    const std::shared_ptr<Log>& log() const { return log_; }

    std::expected<int, QString> writeFeatureReport(const QByteArray& report) override {
        if (auto failure = check()) {
            return std::unexpected(*failure);
        }
        const std::lock_guard lock(log_->mutex);
        log_->featureReports.push_back(report);
        return static_cast<int>(report.size());
    }
    std::expected<int, QString> writeOutputReport(const QByteArray& report) override {
        if (auto failure = check()) {
            return std::unexpected(*failure);
        }
        const std::lock_guard lock(log_->mutex);
        log_->outputReports.push_back(report);
        return static_cast<int>(report.size());
    }
    std::expected<QByteArray, QString> read(int maxLength, platform::Duration timeout) override {
        if (auto failure = check()) {
            return std::unexpected(*failure);
        }
        {
            const std::lock_guard lock(log_->mutex);
            log_->readTimeouts.push_back(timeout);
        }
        const std::lock_guard lock(mutex_);
        if (reads_.empty()) {
            return QByteArray();
        }
        QByteArray reply = reads_.front().left(maxLength);
        reads_.pop_front();
        return reply;
    }
    void close() override {
        const std::lock_guard lock(mutex_);
        if (open_) {
            open_ = false;
            const std::lock_guard logLock(log_->mutex);
            ++log_->closeCount;
        }
    }
    bool isOpen() const override {
        const std::lock_guard lock(mutex_);
        return open_;
    }

private:
    std::optional<QString> check() const {
        const std::lock_guard lock(mutex_);
        if (!open_) {
            return QStringLiteral("device closed");
        }
        return error_;
    }

    std::shared_ptr<Log> log_;
    mutable std::mutex mutex_;
    std::deque<QByteArray> reads_;
    std::optional<QString> error_;
    bool open_ = true;
};

// A scripted HID host: counts library starts and stops, records each open and
// hands out the devices queued for it (an error once none are left).
class FakeHidHost final : public platform::HidHost {
public:
    struct OpenRequest {
        std::uint16_t vendorID = 0;
        std::uint16_t productID = 0;
        std::optional<QString> path;
    };

    bool startLibrary() override {
        const std::lock_guard lock(mutex_);
        ++starts_;
        return startSucceeds_;
    }
    void stopLibrary() override {
        const std::lock_guard lock(mutex_);
        ++stops_;
    }
    std::expected<std::unique_ptr<platform::HidDevice>, QString> open(std::uint16_t vendorID, std::uint16_t productID,
                                                                      const std::optional<QString>& path) override {
        const std::lock_guard lock(mutex_);
        opens_.push_back({vendorID, productID, path});
        if (devices_.empty()) {
            return std::unexpected(QStringLiteral("no such device"));
        }
        std::unique_ptr<platform::HidDevice> device = std::move(devices_.front());
        devices_.pop_front();
        return device;
    }

    // Queues a device for the next open and returns its log.
    std::shared_ptr<FakeHidDevice::Log> addDevice() {
        auto device = std::make_unique<FakeHidDevice>();
        auto log = device->log();
        const std::lock_guard lock(mutex_);
        devices_.push_back(std::move(device));
        return log;
    }
    void setStartSucceeds(bool succeeds) {
        const std::lock_guard lock(mutex_);
        startSucceeds_ = succeeds;
    }

    int starts() const {
        const std::lock_guard lock(mutex_);
        return starts_;
    }
    int stops() const {
        const std::lock_guard lock(mutex_);
        return stops_;
    }
    std::vector<OpenRequest> opens() const {
        const std::lock_guard lock(mutex_);
        return opens_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<platform::HidDevice>> devices_;
    std::vector<OpenRequest> opens_;
    int starts_ = 0;
    int stops_ = 0;
    bool startSucceeds_ = true;
};

}  // namespace framewell::test
