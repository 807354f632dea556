#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>

namespace framewell {

// One audio output device that monitoring can play to. Equality and hash take
// all three fields; `id` is its identity in lists.
struct CoreAudioOutputDevice {
    std::uint32_t id = 0;  // the platform audio object id
    QString uid;           // persistent unique id
    QString name;

    friend bool operator==(const CoreAudioOutputDevice&, const CoreAudioOutputDevice&) = default;
};

inline size_t qHash(const CoreAudioOutputDevice& device, size_t seed = 0) {
    return qHashMulti(seed, device.id, device.uid, device.name);
}

}  // namespace framewell
