#pragma once

#include <QByteArray>

#include <cstdint>
#include <mutex>
#include <optional>

namespace framewell {

// The size of the phone's display that control positions refer to.
struct AndroidControlDisplayGeometry {
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    friend bool operator==(const AndroidControlDisplayGeometry&, const AndroidControlDisplayGeometry&) = default;
};

// The Android source that carries the phone's control socket (the USB
// source, or the link's control source). The phone-source pipeline
// implements it; this base admits no control: it knows no display geometry
// and sends nothing.
class AndroidUSBPhoneSource {
public:
    virtual ~AndroidUSBPhoneSource() = default;

    // Guards the source's lifecycle state, its display geometry among it.
    std::mutex& lifecycleLock() const { return lifecycleLock_; }
    // The display size control positions refer to, when the phone reported
    // one. Caller holds lifecycleLock().
    const std::optional<AndroidControlDisplayGeometry>& controlOnlyDisplayGeometry() const {
        return controlOnlyDisplayGeometry_;
    }
    // Caller holds lifecycleLock().
    void setControlOnlyDisplayGeometry(std::optional<AndroidControlDisplayGeometry> geometry) {
        controlOnlyDisplayGeometry_ = geometry;
    }

    // Sends `bytes` on the control socket while control is admitted;
    // otherwise does nothing. Called without lifecycleLock() held.
    virtual void sendControlMessage(const QByteArray& bytes) { (void)bytes; }

private:
    mutable std::mutex lifecycleLock_;
    std::optional<AndroidControlDisplayGeometry> controlOnlyDisplayGeometry_;
};

}  // namespace framewell
