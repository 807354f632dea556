#pragma once

#include "imaging/enhancement/EnhancementImage.h"
#include "imaging/looks/LUTFaceRegion.h"

#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <semaphore>
#include <vector>

namespace framewell {

// Where the faces are in the director's pictures, per source. The director
// composes many sources at once and asks for every frame of each, so the
// answer always comes at once from a cache; detections run in the
// background at a limited rate and refresh it: at most one per source at a
// time, at most one start per source every 1/6 s, and at most two at a time
// in the whole application (a slot is taken without waiting; when none is
// free the frame simply starts nothing).
//
// A source is a UUID plus an epoch the caller changes whenever old faces
// may be wrong; a new epoch or a new picture extent forgets the source's
// faces and drops the result of the detection already running for it.
// Faces are served for 0.35 s after the start of the detection that found
// them. At most 16 sources are kept: a new one evicts the one asked least
// recently.
//
// The frame path never waits for `lock`: while a detection result is being
// stored it answers from the last published result. Lock order: `lock`,
// then the published lock. The cache's state lives as long as its last
// running detection, so an instance may be destroyed while one runs.
class StudioMacPictureFaceRegions {
public:
    using Job = std::function<void()>;
    // Runs a job later on a background thread; jobs may run at the same time.
    using Queue = std::function<void(Job)>;
    // Monotonic seconds.
    using Now = std::function<double()>;
    // The faces in one picture; must be safe to call from two threads at
    // once. An exception counts as no faces.
    using Detect = std::function<std::vector<LUTFaceRegion>(const EnhancementImage&)>;
    // Detections allowed to run at the same time.
    static constexpr std::ptrdiff_t detectionSlotCount = 2;
    using DetectionSlots = std::counting_semaphore<detectionSlotCount>;

    // At most six detection starts a second per source.
    static constexpr double submissionInterval = 1.0 / 6.0;
    // Faces are served, survive an empty result and are blended with new
    // ones only this long after the start of the detection that found them;
    // a detection that takes longer stores nothing.
    static constexpr double freshness = 0.35;
    // Share of a new detection in a face it continues.
    static constexpr double smoothingWeight = 0.42;
    // Sources kept before the least recently asked one is evicted.
    static constexpr std::size_t maximumSources = 16;

    // Working state of one source.
    struct Entry {
        std::uint64_t token = 0;  // the detection cycle; a new one on every reset
        std::uint64_t epoch = 0;
        EnhancementRect extent;
        double submitted = 0.0;   // start of the last detection, -inf when none
        double resultTime = 0.0;  // start of the detection whose faces are held, -inf when none
        double touched = 0.0;     // last time the source asked
        bool busy = false;
        std::vector<LUTFaceRegion> faces;
    };

    // The last usable result of one source, readable while `lock` is busy.
    struct PublishedEntry {
        std::uint64_t epoch = 0;
        EnhancementRect extent;
        double resultTime = 0.0;
        std::vector<LUTFaceRegion> faces;
    };

    // Disabled, no sources. `lock` guards the sources and the switch (a new
    // one is made when null); `queue` runs detections; `detectionSlots`
    // limits detections across every cache sharing it
    // (processDetectionSlots() in the application).
    StudioMacPictureFaceRegions(std::shared_ptr<std::mutex> lock, Now now, Detect detect, Queue queue,
                                DetectionSlots& detectionSlots);
    ~StudioMacPictureFaceRegions();

    StudioMacPictureFaceRegions(const StudioMacPictureFaceRegions&) = delete;
    StudioMacPictureFaceRegions& operator=(const StudioMacPictureFaceRegions&) = delete;

    // A cache with a lock of its own, the monotonic clock, the platform's
    // landmark detector (on a read-back copy of the picture), the shared
    // face queue "ravik.director.faces" and the process's detection slots.
    // The picture handed to regions() must be finished: no pending device
    // work may still write its texture.
    static std::unique_ptr<StudioMacPictureFaceRegions> withSystemServices();
    // The application's detection slots, made on first use.
    static DetectionSlots& processDetectionSlots();

    // A new value empties every source and published result; detections
    // still running are dropped when they finish. The same value changes
    // nothing.
    void setEnabled(bool enabled);
    // The faces to use for this frame of `source` (possibly none); may start
    // a background detection on `image`. Never waits.
    std::vector<LUTFaceRegion> regions(const EnhancementImage& image, const QUuid& source, std::uint64_t epoch);

private:
    struct State;
    static void completeDetection(const std::shared_ptr<State>& state, const EnhancementImage& image,
                                  const QUuid& source, std::uint64_t token, double start);

    std::shared_ptr<State> state_;
};

}  // namespace framewell
