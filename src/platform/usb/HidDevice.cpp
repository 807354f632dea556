#include "platform/usb/HidDevice.h"

#include <hidapi/hidapi.h>

#include <QFile>

#include <chrono>
#include <climits>

namespace framewell::platform {

namespace {

std::mutex libraryMutex;
int libraryUsers = 0;

QString lastError(hid_device* device, const char* what) {
    QString text = QString::fromLatin1(what);
    if (const wchar_t* detail = hid_error(device)) {
        text += QStringLiteral(": ") + QString::fromWCharArray(detail);
    }
    return text;
}

class HidApiDevice final : public HidDevice {
public:
    explicit HidApiDevice(hid_device* handle) : handle_(handle) {}
    ~HidApiDevice() override { close(); }

    HidApiDevice(const HidApiDevice&) = delete;
    HidApiDevice& operator=(const HidApiDevice&) = delete;

    std::expected<int, QString> writeFeatureReport(const QByteArray& report) override {
        if (handle_ == nullptr) {
            return std::unexpected(QStringLiteral("device closed"));
        }
        const int written = hid_send_feature_report(
            handle_, reinterpret_cast<const unsigned char*>(report.constData()), static_cast<size_t>(report.size()));
        if (written < 0) {
            return std::unexpected(lastError(handle_, "feature report failed"));
        }
        return written;
    }

    std::expected<int, QString> writeOutputReport(const QByteArray& report) override {
        if (handle_ == nullptr) {
            return std::unexpected(QStringLiteral("device closed"));
        }
        const int written =
            hid_write(handle_, reinterpret_cast<const unsigned char*>(report.constData()), static_cast<size_t>(report.size()));
        if (written < 0) {
            return std::unexpected(lastError(handle_, "output report failed"));
        }
        return written;
    }

    std::expected<QByteArray, QString> read(int maxLength, Duration timeout) override {
        if (handle_ == nullptr) {
            return std::unexpected(QStringLiteral("device closed"));
        }
        if (maxLength <= 0) {
            return QByteArray();
        }
        // hidapi treats -1 as "wait for ever"; a negative time-out here means "do not wait".
        const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count();
        const int wait = millis <= 0 ? 0 : (millis > INT_MAX ? INT_MAX : static_cast<int>(millis));
        QByteArray buffer(maxLength, Qt::Uninitialized);
        const int got = hid_read_timeout(handle_, reinterpret_cast<unsigned char*>(buffer.data()),
                                         static_cast<size_t>(maxLength), wait);
        if (got < 0) {
            return std::unexpected(lastError(handle_, "read failed"));
        }
        buffer.truncate(got);
        return buffer;
    }

    void close() override {
        if (handle_ != nullptr) {
            hid_close(handle_);
            handle_ = nullptr;
        }
    }

    bool isOpen() const override { return handle_ != nullptr; }

private:
    hid_device* handle_;
};

}  // namespace

bool HidLibrary::acquire() {
    const std::lock_guard lock(libraryMutex);
    if (libraryUsers == 0 && hid_init() != 0) {
        return false;
    }
    ++libraryUsers;
    return true;
}

void HidLibrary::release() {
    const std::lock_guard lock(libraryMutex);
    if (libraryUsers == 0) {
        return;
    }
    if (--libraryUsers == 0) {
        hid_exit();
    }
}

int HidLibrary::userCount() {
    const std::lock_guard lock(libraryMutex);
    return libraryUsers;
}

HidApiHost::~HidApiHost() {
    const std::lock_guard lock(mutex_);
    for (; starts_ > 0; --starts_) {
        HidLibrary::release();
    }
}

bool HidApiHost::startLibrary() {
    const std::lock_guard lock(mutex_);
    if (!HidLibrary::acquire()) {
        return false;
    }
    ++starts_;
    return true;
}

void HidApiHost::stopLibrary() {
    const std::lock_guard lock(mutex_);
    // A stop without a matching start must not shut the library down under other users.
    if (starts_ > 0) {
        --starts_;
        HidLibrary::release();
    }
}

std::expected<std::unique_ptr<HidDevice>, QString> HidApiHost::open(std::uint16_t vendorID, std::uint16_t productID,
                                                                    const std::optional<QString>& path) {
    hid_device* handle = nullptr;
    if (path.has_value()) {
        if (path->isEmpty()) {
            return std::unexpected(QStringLiteral("empty device path"));
        }
        handle = hid_open_path(QFile::encodeName(*path).constData());
        if (handle != nullptr) {
            // The path names a node; make sure it is the device the caller asked for.
            const hid_device_info* info = hid_get_device_info(handle);
            if (info == nullptr || info->vendor_id != vendorID || info->product_id != productID) {
                hid_close(handle);
                return std::unexpected(QStringLiteral("device at path has other ids"));
            }
        }
    } else {
        // No serial number: the first device with these ids.
        handle = hid_open(vendorID, productID, nullptr);
    }
    if (handle == nullptr) {
        return std::unexpected(lastError(nullptr, "open failed"));
    }
    return std::unique_ptr<HidDevice>(std::make_unique<HidApiDevice>(handle));
}

}  // namespace framewell::platform
