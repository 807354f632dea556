#pragma once

#include "platform/Scheduler.h"
#include "platform/SerialQueue.h"
#include "platform/capture/CaptureBackend.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace framewell {

// The capture devices (video and audio) the engine's backend listed last.
// Listing opens every video node and asks the sound server, which can take
// a while per device, so it runs on a worker queue and the new list replaces
// the old one on the main thread; a lookup answers from the list and touches
// no device. Main thread only.
class CaptureDeviceCache {
public:
    // `scheduler` is the main queue and outlives the cache; `queue` runs the
    // listings.
    CaptureDeviceCache(std::shared_ptr<const platform::CaptureBackend> backend,
                       std::shared_ptr<platform::SerialQueue> queue, platform::Scheduler& scheduler);
    CaptureDeviceCache(const CaptureDeviceCache&) = delete;
    CaptureDeviceCache& operator=(const CaptureDeviceCache&) = delete;

    // The listed device with this unique id while it is still connected;
    // null when the last listing did not hold it or it has gone since.
    std::shared_ptr<platform::CaptureDevice> device(const QString& uniqueID) const;

    // Lists afresh on the queue. `done` runs on the main thread once the new
    // list is in place; never when the cache is gone first. Listings answer
    // in the order they were asked for.
    void refresh(std::function<void()> done = {});
    // The same for the audio inputs alone, leaving the video devices as
    // listed: an audio endpoint that comes back needs no video node opened.
    void refreshAudio(std::function<void()> done = {});

private:
    void list(bool withVideo, std::function<void()> done);

    std::shared_ptr<const platform::CaptureBackend> backend_;
    std::shared_ptr<platform::SerialQueue> queue_;
    platform::Scheduler& scheduler_;
    std::vector<std::shared_ptr<platform::CaptureDevice>> video_;
    std::vector<std::shared_ptr<platform::CaptureDevice>> audio_;
    // Expires with the cache: a listing that answers later changes nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace framewell
