#pragma once

#include <QRectF>

#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace framewell {

// Tracks faces in the live picture for skin smoothing. The face detector is
// not part of this build: the tracker keeps its state and generations (so
// late results of an older generation can be told apart) but never finds a
// face.
class LUTLiveFaceTracker {
public:
    // On a change: a new generation, no regions, no completion yet.
    void setEnabled(bool enabled) {
        std::lock_guard guard(lock_);
        if (enabled_ == enabled) {
            return;
        }
        enabled_ = enabled;
        ++generation_;
        regions_.clear();
        lastCompletion_ = -std::numeric_limits<double>::infinity();
    }

    // A new generation with no regions, no dimensions and no history.
    void reset() {
        std::lock_guard guard(lock_);
        ++generation_;
        regions_.clear();
        width_ = 0;
        height_ = 0;
        lastSubmission_ = -std::numeric_limits<double>::infinity();
        lastCompletion_ = -std::numeric_limits<double>::infinity();
    }

    bool isEnabled() const {
        std::lock_guard guard(lock_);
        return enabled_;
    }
    std::uint64_t generation() const {
        std::lock_guard guard(lock_);
        return generation_;
    }
    std::vector<QRectF> faceRegions() const {
        std::lock_guard guard(lock_);
        return regions_;
    }

private:
    mutable std::mutex lock_;
    bool enabled_ = false;
    std::uint64_t generation_ = 0;
    std::vector<QRectF> regions_;
    int width_ = 0;
    int height_ = 0;
    double lastSubmission_ = -std::numeric_limits<double>::infinity();
    double lastCompletion_ = -std::numeric_limits<double>::infinity();
};

}  // namespace framewell
