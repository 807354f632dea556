#include "enhance/effects/StudioMacPictureFaceRegions.h"

#include "imaging/looks/LUTFaceDetection.h"
#include "imaging/looks/LUTLiveFaceTracker.h"
#include "platform/Clock.h"
#include "platform/compute/Texture.h"
#include "platform/face/FaceLandmarkDetector.h"
#include "platform/media/PixelBuffer.h"

#include <QHash>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <utility>

namespace framewell {

namespace {

constexpr double never = -std::numeric_limits<double>::infinity();

// The platform detector works on host pixels: a finished BGRA picture is
// copied back from the device first. Other formats carry no picture the
// detector can read.
std::vector<LUTFaceRegion> detectInImage(const EnhancementImage& image) {
    const auto& texture = image.texture();
    if (!texture || (texture->format() != platform::compute::TextureFormat::bgra8 &&
                     texture->format() != platform::compute::TextureFormat::bgra8Srgb)) {
        return {};
    }
    const auto picture = platform::PixelBuffer::make(platform::PixelFormat::bgra, texture->width(), texture->height());
    if (!picture || !texture->download(picture->plane(0).data, picture->plane(0).bytesPerRow)) {
        return {};
    }
    return detectFaceRegions(platform::FaceLandmarkDetector::system(), *picture);
}

// The detections of every director cache share one small pool. Two threads
// are enough: the detection slots never let more than two run at once.
void runOnSharedFaceQueue(StudioMacPictureFaceRegions::Job job) {
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("ravik.director.faces"));
        p->setMaxThreadCount(int(StudioMacPictureFaceRegions::detectionSlotCount));
        // Background work: below the capture and render threads.
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    pool->start(std::move(job));
}

}  // namespace

struct StudioMacPictureFaceRegions::State {
    State(std::shared_ptr<std::mutex> l, Now n, Detect d, Queue q, DetectionSlots& s)
        : lock(std::move(l)), now(std::move(n)), detect(std::move(d)), queue(std::move(q)), detectionSlots(s) {}

    // Guards `entries`, `enabled` and `nextToken`. The frame path only ever
    // tries it.
    const std::shared_ptr<std::mutex> lock;
    const Now now;
    const Detect detect;
    const Queue queue;
    DetectionSlots& detectionSlots;

    QHash<QUuid, Entry> entries;
    bool enabled = false;
    std::uint64_t nextToken = 0;

    // Guards `published` and `publishedEnabled`; taken after `lock`, never
    // before it.
    std::mutex publishedLock;
    QHash<QUuid, PublishedEntry> published;
    bool publishedEnabled = false;

    Entry freshEntry(std::uint64_t epoch, const EnhancementRect& extent) {
        Entry entry;
        entry.token = ++nextToken;
        entry.epoch = epoch;
        entry.extent = extent;
        entry.submitted = never;
        entry.resultTime = never;
        return entry;
    }

    void unpublish(const QUuid& source) {
        std::lock_guard guard(publishedLock);
        published.remove(source);
    }

    std::vector<LUTFaceRegion> publishedAnswer(const EnhancementImage& image, const QUuid& source,
                                               std::uint64_t epoch, double t) {
        std::lock_guard guard(publishedLock);
        if (!publishedEnabled) {
            return {};
        }
        const auto it = published.constFind(source);
        if (it == published.cend() || it->epoch != epoch || !(it->extent == image.extent()) ||
            !(t - it->resultTime <= freshness)) {
            return {};
        }
        return it->faces;
    }
};

StudioMacPictureFaceRegions::StudioMacPictureFaceRegions(std::shared_ptr<std::mutex> lock, Now now, Detect detect,
                                                         Queue queue, DetectionSlots& detectionSlots)
    : state_(std::make_shared<State>(lock ? std::move(lock) : std::make_shared<std::mutex>(), std::move(now),
                                     std::move(detect), std::move(queue), detectionSlots)) {}

StudioMacPictureFaceRegions::~StudioMacPictureFaceRegions() = default;

StudioMacPictureFaceRegions::DetectionSlots& StudioMacPictureFaceRegions::processDetectionSlots() {
    // Never torn down: detections may still hold a slot at exit.
    static DetectionSlots* const detectionSlots = new DetectionSlots(detectionSlotCount);
    return *detectionSlots;
}

std::unique_ptr<StudioMacPictureFaceRegions> StudioMacPictureFaceRegions::withSystemServices() {
    return std::make_unique<StudioMacPictureFaceRegions>(
        std::make_shared<std::mutex>(),
        [] {
            const auto sinceStart = platform::Clock::system().monotonicNow().time_since_epoch();
            return std::chrono::duration<double>(sinceStart).count();
        },
        detectInImage, runOnSharedFaceQueue, processDetectionSlots());
}

void StudioMacPictureFaceRegions::setEnabled(bool enabled) {
    State& s = *state_;
    std::lock_guard guard(*s.lock);
    if (s.enabled == enabled) {
        return;
    }
    s.enabled = enabled;
    s.entries.clear();
    std::lock_guard publishedGuard(s.publishedLock);
    s.publishedEnabled = enabled;
    s.published.clear();
}

std::vector<LUTFaceRegion> StudioMacPictureFaceRegions::regions(const EnhancementImage& image, const QUuid& source,
                                                                std::uint64_t epoch) {
    State& s = *state_;
    const double t = s.now();
    std::unique_lock guard(*s.lock, std::try_to_lock);
    if (!guard.owns_lock()) {
        // A detection result is being stored: the last published one will do.
        return s.publishedAnswer(image, source, epoch, t);
    }
    if (!s.enabled) {
        return {};
    }

    auto it = s.entries.find(source);
    if (it == s.entries.end()) {
        if (std::size_t(s.entries.size()) >= maximumSources) {
            const auto oldest = std::min_element(s.entries.begin(), s.entries.end(), [](const Entry& a, const Entry& b) {
                return a.touched < b.touched;
            });
            s.unpublish(oldest.key());
            s.entries.erase(oldest);
        }
        it = s.entries.insert(source, s.freshEntry(epoch, image.extent()));
    }
    Entry& entry = *it;
    if (entry.epoch != epoch || !(entry.extent == image.extent())) {
        entry = s.freshEntry(epoch, image.extent());
        s.unpublish(source);
    }
    entry.touched = t;

    std::vector<LUTFaceRegion> answer;
    if (t - entry.resultTime <= freshness) {
        answer = entry.faces;
    }
    if (entry.busy || !(t - entry.submitted >= submissionInterval) || !s.detectionSlots.try_acquire()) {
        return answer;
    }
    entry.busy = true;
    entry.submitted = t;
    const std::uint64_t token = entry.token;
    guard.unlock();
    s.queue([state = state_, image, source, token, t] { completeDetection(state, image, source, token, t); });
    return answer;
}

void StudioMacPictureFaceRegions::completeDetection(const std::shared_ptr<State>& state,
                                                    const EnhancementImage& image, const QUuid& source,
                                                    std::uint64_t token, double start) {
    State& s = *state;
    // The slot goes back however this ends, after the result is stored or
    // dropped.
    struct SlotRelease {
        DetectionSlots& detectionSlots;
        ~SlotRelease() { detectionSlots.release(); }
    } slotRelease{s.detectionSlots};

    std::vector<LUTFaceRegion> faces;
    try {
        faces = s.detect(image);
    } catch (const std::exception&) {
        // A failed detection is a picture without faces; the source must
        // still come out of `busy`.
        faces.clear();
    }

    std::lock_guard guard(*s.lock);
    const auto it = s.entries.find(source);
    if (it == s.entries.end() || it->token != token) {
        // Reset, evicted or switched since it started.
        return;
    }
    Entry& entry = *it;
    entry.busy = false;
    const double t = s.now();
    if (!faces.empty()) {
        if (t - start <= freshness) {
            const std::vector<LUTFaceRegion> previous =
                start - entry.resultTime <= freshness ? std::move(entry.faces) : std::vector<LUTFaceRegion>{};
            entry.faces = smoothFaceRegions(faces, previous, smoothingWeight);
        } else {
            // Too slow: the faces have moved on since the picture was taken.
            entry.faces.clear();
        }
        entry.resultTime = start;
    } else if (t - entry.resultTime > freshness) {
        entry.faces.clear();
    }

    std::lock_guard publishedGuard(s.publishedLock);
    if (entry.faces.empty()) {
        s.published.remove(source);
    } else {
        s.published.insert(source, PublishedEntry{entry.epoch, entry.extent, entry.resultTime, entry.faces});
    }
}

}  // namespace framewell
