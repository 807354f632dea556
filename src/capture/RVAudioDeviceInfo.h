#pragma once

#include "capture/CaptureDeviceInfo.h"

#include <QHashFunctions>
#include <QString>

#include <memory>

namespace framewell {

// One audio capture device as the device manager lists it. `id` is its
// identity: two entries with the same id are the same device whatever their
// names, so equality and hash take `id` alone.
struct RVAudioDeviceInfo {
    QString id;    // the device's unique id
    QString name;  // the device's localized name
    std::shared_ptr<const CaptureDeviceInfo> device;

    friend bool operator==(const RVAudioDeviceInfo& a, const RVAudioDeviceInfo& b) { return a.id == b.id; }
};

inline size_t qHash(const RVAudioDeviceInfo& info, size_t seed = 0) { return qHash(info.id, seed); }

}  // namespace framewell

template <>
struct std::hash<framewell::RVAudioDeviceInfo> {
    size_t operator()(const framewell::RVAudioDeviceInfo& info) const noexcept { return framewell::qHash(info); }
};
