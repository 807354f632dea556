#include "imaging/looks/LUTLiveFaceTracker.h"

#include "imaging/looks/LUTFaceDetection.h"
#include "platform/Clock.h"
#include "platform/SerialQueue.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <tuple>

namespace framewell {

namespace {

constexpr double never = -std::numeric_limits<double>::infinity();

double intersectionOverUnion(const QRectF& a, const QRectF& b) {
    const QRectF r1 = a.normalized();
    const QRectF r2 = b.normalized();
    const double left = std::max(r1.x(), r2.x());
    const double right = std::min(r1.x() + r1.width(), r2.x() + r2.width());
    const double bottom = std::max(r1.y(), r2.y());
    const double top = std::min(r1.y() + r1.height(), r2.y() + r2.height());
    if (!(right > left && top > bottom)) {
        return 0.0;
    }
    const double intersection = (right - left) * (top - bottom);
    const double unionArea = r1.width() * r1.height() + r2.width() * r2.height() - intersection;
    if (!(unionArea > 0.0)) {
        return 0.0;
    }
    return intersection / unionArea;
}

QRectF blend(const QRectF& previous, const QRectF& current, double weight) {
    const auto mix = [weight](double p, double c) { return p + (c - p) * weight; };
    return {mix(previous.x(), current.x()), mix(previous.y(), current.y()), mix(previous.width(), current.width()),
            mix(previous.height(), current.height())};
}

}  // namespace

std::vector<LUTFaceRegion> smoothFaceRegions(const std::vector<LUTFaceRegion>& current,
                                             const std::vector<LUTFaceRegion>& previous, double weight) {
    if (!std::isfinite(weight) || weight >= 1.0 || previous.empty()) {
        return current;
    }
    weight = std::max(weight, 0.0);

    struct Pair {
        double overlap;
        std::size_t i;
        std::size_t j;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < current.size(); ++i) {
        for (std::size_t j = 0; j < previous.size(); ++j) {
            const double overlap = intersectionOverUnion(current[i].face, previous[j].face);
            if (overlap >= LUTLiveFaceTracker::matchThreshold) {
                pairs.push_back({overlap, i, j});
            }
        }
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return std::tie(b.overlap, a.i, a.j) < std::tie(a.overlap, b.i, b.j);
    });

    std::vector<LUTFaceRegion> result = current;
    std::vector<bool> currentUsed(current.size(), false);
    std::vector<bool> previousUsed(previous.size(), false);
    for (const Pair& pair : pairs) {
        if (currentUsed[pair.i] || previousUsed[pair.j]) {
            continue;
        }
        const LUTFaceRegion& now = current[pair.i];
        const LUTFaceRegion& before = previous[pair.j];
        LUTFaceRegion& out = result[pair.i];
        out.face = blend(before.face, now.face, weight);
        out.leftEye = blend(before.leftEye, now.leftEye, weight);
        out.rightEye = blend(before.rightEye, now.rightEye, weight);
        out.mouth = blend(before.mouth, now.mouth, weight);
        currentUsed[pair.i] = true;
        previousUsed[pair.j] = true;
    }
    return result;
}

struct LUTLiveFaceTracker::State {
    State(Queue q, Now n, Detect d) : queue(std::move(q)), now(std::move(n)), detect(std::move(d)) {}

    // Guards everything below the three functions. The frame path only
    // ever tries it.
    std::mutex lock;
    const Queue queue;
    const Now now;
    const Detect detect;
    bool busy = false;
    bool enabled = false;
    std::uint64_t generation = 0;  // wraps
    double lastSubmitted = never;
    double lastCompleted = never;
    int width = 0;
    int height = 0;
    std::vector<LUTFaceRegion> regions;
};

LUTLiveFaceTracker::LUTLiveFaceTracker(Queue queue, Now now, Detect detect)
    : state_(std::make_shared<State>(std::move(queue), std::move(now), std::move(detect))) {}

LUTLiveFaceTracker::~LUTLiveFaceTracker() = default;

LUTLiveFaceTracker LUTLiveFaceTracker::withSystemServices() {
    // One face queue for every tracker of the process; like the trackers
    // that use it, it is never torn down.
    static platform::SerialQueue* const faceQueue = new platform::SerialQueue(QStringLiteral("ravik.workshop.face"));
    return LUTLiveFaceTracker(
        [](Job job) { faceQueue->async(std::move(job)); },
        [] {
            const auto sinceStart = platform::Clock::system().monotonicNow().time_since_epoch();
            return std::chrono::duration<double>(sinceStart).count();
        },
        [](const platform::PixelBuffer& picture) {
            return detectFaceRegions(platform::FaceLandmarkDetector::system(), picture);
        });
}

LUTLiveFaceTracker& LUTLiveFaceTracker::shared() {
    static LUTLiveFaceTracker* const tracker = new LUTLiveFaceTracker(withSystemServices());
    return *tracker;
}

void LUTLiveFaceTracker::setEnabled(bool enabled) {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    if (s.enabled == enabled) {
        return;
    }
    s.enabled = enabled;
    ++s.generation;
    s.regions.clear();
    s.lastCompleted = never;
}

void LUTLiveFaceTracker::reset() {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    ++s.generation;
    s.regions.clear();
    s.width = 0;
    s.height = 0;
    s.lastSubmitted = never;
    s.lastCompleted = never;
}

void LUTLiveFaceTracker::submit(const std::shared_ptr<platform::PixelBuffer>& frame) {
    if (!frame) {
        return;
    }
    State& s = *state_;
    std::unique_lock guard(s.lock, std::try_to_lock);
    if (!guard.owns_lock()) {
        return;
    }
    const double t = s.now();
    if (frame->width() != s.width || frame->height() != s.height) {
        s.width = frame->width();
        s.height = frame->height();
        ++s.generation;
        s.regions.clear();
        s.lastSubmitted = never;
        s.lastCompleted = never;
    }
    if (!s.enabled || s.busy || t - s.lastSubmitted < submissionInterval) {
        return;
    }
    s.busy = true;
    s.lastSubmitted = t;
    const std::uint64_t generation = s.generation;
    guard.unlock();
    s.queue([state = state_, frame, generation] { finishDetection(state, frame, generation); });
}

void LUTLiveFaceTracker::finishDetection(const std::shared_ptr<State>& state,
                                         const std::shared_ptr<platform::PixelBuffer>& frame,
                                         std::uint64_t generation) {
    State& s = *state;
    std::vector<LUTFaceRegion> faces;
    try {
        faces = s.detect(*frame);
    } catch (const std::exception&) {
        // A failed detection is a frame without faces; the tracker must
        // still come out of `busy`.
        faces.clear();
    }
    std::lock_guard guard(s.lock);
    s.busy = false;
    if (!s.enabled || s.generation != generation) {
        return;
    }
    const double t = s.now();
    if (!faces.empty()) {
        const std::vector<LUTFaceRegion> previous =
            t - s.lastCompleted <= freshness ? std::move(s.regions) : std::vector<LUTFaceRegion>{};
        s.regions = smoothFaceRegions(faces, previous, smoothingWeight);
        s.lastCompleted = t;
    } else if (t - s.lastCompleted > freshness) {
        // An empty result never extends the life of older regions.
        s.regions.clear();
    }
}

std::vector<LUTFaceRegion> LUTLiveFaceTracker::latestRegions() const {
    std::vector<LUTFaceRegion> regions;
    latestRegions(regions);
    return regions;
}

void LUTLiveFaceTracker::latestRegions(std::vector<LUTFaceRegion>& out) const {
    State& s = *state_;
    std::lock_guard guard(s.lock);
    if (s.enabled && s.now() - s.lastCompleted <= freshness) {
        out.assign(s.regions.begin(), s.regions.end());
    } else {
        out.clear();
    }
}

}  // namespace framewell
