#include "capture/engine/CaptureDeviceCache.h"

#include "platform/MainThread.h"

#include <optional>
#include <utility>

namespace framewell {

CaptureDeviceCache::CaptureDeviceCache(std::shared_ptr<const platform::CaptureBackend> backend,
                                       std::shared_ptr<platform::SerialQueue> queue, platform::Scheduler& scheduler)
    : backend_(std::move(backend)), queue_(std::move(queue)), scheduler_(scheduler) {}

std::shared_ptr<platform::CaptureDevice> CaptureDeviceCache::device(const QString& uniqueID) const {
    platform::assertMainThread();
    for (const auto* list : {&video_, &audio_}) {
        for (const std::shared_ptr<platform::CaptureDevice>& device : *list) {
            if (device->uniqueID() == uniqueID) {
                return device->isConnected() ? device : nullptr;
            }
        }
    }
    return nullptr;
}

void CaptureDeviceCache::refresh(std::function<void()> done) {
    list(true, std::move(done));
}

void CaptureDeviceCache::refreshAudio(std::function<void()> done) {
    list(false, std::move(done));
}

void CaptureDeviceCache::list(bool withVideo, std::function<void()> done) {
    platform::assertMainThread();
    using Devices = std::vector<std::shared_ptr<platform::CaptureDevice>>;
    if (!backend_) {
        if (done) {
            scheduler_.post(std::move(done));
        }
        return;
    }
    queue_->async([this, withVideo, backend = backend_, scheduler = &scheduler_, alive = std::weak_ptr<int>(alive_),
                   done = std::move(done)]() mutable {
        std::optional<Devices> video;
        if (withVideo) {
            video = backend->devices(platform::CaptureMediaType::video);
        }
        Devices audio = backend->devices(platform::CaptureMediaType::audio);
        scheduler->post([this, alive, video = std::move(video), audio = std::move(audio),
                         done = std::move(done)]() mutable {
            if (alive.expired()) {
                return;
            }
            if (video) {
                video_ = std::move(*video);
            }
            audio_ = std::move(audio);
            if (done) {
                done();
            }
        });
    });
}

}  // namespace framewell
