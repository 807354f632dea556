#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

namespace framewell::platform {

// One open USB HID device. Every call may block on the device, so callers use
// it from a SerialQueue, never from the main thread. Errors are short texts
// for log lines; they never carry the device's serial number.
class HidDevice {
public:
    virtual ~HidDevice() = default;

    // Sends a feature report; the first byte is the report id (0 when the
    // device uses none). Returns the number of bytes written.
    virtual std::expected<int, QString> writeFeatureReport(const QByteArray& report) = 0;
    // Sends an output report, first byte the report id as above.
    virtual std::expected<int, QString> writeOutputReport(const QByteArray& report) = 0;
    // Reads one input report of at most `maxLength` bytes, waiting at most
    // `timeout` (rounded down to milliseconds). An empty array means nothing
    // arrived in time.
    virtual std::expected<QByteArray, QString> read(int maxLength, Duration timeout) = 0;
    // Releases the device; later calls fail. Closing twice is harmless.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
};

// Where HID devices come from: the HID library's start and shut-down, and
// opening a device. Thread-safe.
class HidHost {
public:
    virtual ~HidHost() = default;

    // Starts the library for this user; false when it could not start.
    // Each successful start is matched by one stop.
    virtual bool startLibrary() = 0;
    virtual void stopLibrary() = 0;
    // Opens the device at `path` when one is given, else the first device
    // with these vendor and product ids. Blocking: call from a SerialQueue.
    virtual std::expected<std::unique_ptr<HidDevice>, QString> open(std::uint16_t vendorID, std::uint16_t productID,
                                                                    const std::optional<QString>& path) = 0;
};

// The process-wide HID library: started by the first user, shut down when
// the last one stops, however many hosts exist.
class HidLibrary {
public:
    static bool acquire();
    static void release();
    static int userCount();
};

// The real host over hidapi (hidraw backend).
class HidApiHost final : public HidHost {
public:
    HidApiHost() = default;
    ~HidApiHost() override;

    HidApiHost(const HidApiHost&) = delete;
    HidApiHost& operator=(const HidApiHost&) = delete;

    bool startLibrary() override;
    void stopLibrary() override;
    std::expected<std::unique_ptr<HidDevice>, QString> open(std::uint16_t vendorID, std::uint16_t productID,
                                                            const std::optional<QString>& path) override;

private:
    std::mutex mutex_;
    int starts_ = 0;  // this host's share of the library's users
};

}  // namespace framewell::platform
