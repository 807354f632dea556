#include "capture/FourKFrameVerifier.h"

#include <algorithm>
#include <cmath>

namespace framewell {

FourKFrameVerifier::FourKFrameVerifier(bool usesRollingWindow, std::size_t reservedFrames)
    : usesRollingWindow_(usesRollingWindow) {
    ptsWindow_.reserve(reservedFrames);
}

std::int64_t FourKFrameVerifier::gapMs(double from, double to) {
    // std::llround rounds halves away from zero.
    return static_cast<std::int64_t>(std::llround((to - from) * 1000.0));
}

void FourKFrameVerifier::emptyWindow() {
    ptsWindow_.clear();  // keeps capacity
    head_ = 0;
}

void FourKFrameVerifier::ingest(std::int32_t width, std::int32_t height, std::int32_t minWidth,
                                std::int32_t minHeight, double pts) {
    const std::lock_guard lock(mutex_);
    if (height < minHeight || width < minWidth || !std::isfinite(pts)) {
        emptyWindow();
        return;
    }
    if (frameCount_ > 0 && (width != width_ || height != height_)) {
        emptyWindow();  // a new size starts a new measurement
    }
    if (lastPTS_) {
        if (pts <= *lastPTS_) {
            if (*lastPTS_ - pts <= backwardJumpRestartSeconds) {
                return;  // repeated or out-of-order frame
            }
            emptyWindow();  // the source's clock restarted
        } else if (usesRollingWindow_ && gapMs(*lastPTS_, pts) > restartGapMs) {
            emptyWindow();
        }
    }
    if (ptsWindow_.size() == ptsWindow_.capacity() && head_ > 0) {
        ptsWindow_.erase(ptsWindow_.begin(), ptsWindow_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    ptsWindow_.push_back(pts);
    if (usesRollingWindow_) {
        while (ptsWindow_.size() - head_ > 1 && pts - ptsWindow_[head_] > rollingWindowSeconds) {
            ++head_;
        }
    }
    width_ = width;
    height_ = height;
    recomputeSummary();
}

void FourKFrameVerifier::recomputeSummary() {
    const std::size_t length = ptsWindow_.size() - head_;
    frameCount_ = static_cast<std::int64_t>(length);
    if (length == 0) {
        firstPTS_.reset();
        lastPTS_.reset();
        maxPTSGapMs_ = 0;
        return;
    }
    firstPTS_ = ptsWindow_[head_];
    lastPTS_ = ptsWindow_.back();
    std::int64_t maxGap = 0;
    for (std::size_t i = head_ + 1; i < ptsWindow_.size(); ++i) {
        maxGap = std::max(maxGap, gapMs(ptsWindow_[i - 1], ptsWindow_[i]));
    }
    maxPTSGapMs_ = maxGap;
}

FourKVerificationReport FourKFrameVerifier::report(bool audioDetected, bool isManual) const {
    const std::lock_guard lock(mutex_);
    FourKVerificationReport result;
    if (firstPTS_ && lastPTS_) {
        const double duration = *lastPTS_ - *firstPTS_;
        if (duration > 0.0) {
            result.observedDuration = duration;
            result.measuredFPS = frameCount_ >= 2 ? static_cast<double>(frameCount_ - 1) / duration : 0.0;
        }
    }
    const bool verified = width_ >= verifiedMinWidth && height_ >= verifiedMinHeight &&
                          result.observedDuration >= verifiedMinDuration && maxPTSGapMs_ <= restartGapMs &&
                          result.measuredFPS >= verifiedMinFPS && frameCount_ >= verifiedMinFrames;
    if (verified) {
        result.status = FourKVerificationReport::Status::verified;
    } else if (frameCount_ > 0) {
        result.status = FourKVerificationReport::Status::observing;
    } else {
        result.status = FourKVerificationReport::Status::waiting;
    }
    result.width = width_;
    result.height = height_;
    result.frameCount = frameCount_;
    result.maxPTSGapMs = maxPTSGapMs_;
    result.audioDetected = audioDetected;
    result.isManual = isManual;
    return result;
}

void FourKFrameVerifier::reset() {
    const std::lock_guard lock(mutex_);
    width_ = 0;
    height_ = 0;
    frameCount_ = 0;
    maxPTSGapMs_ = 0;
    firstPTS_.reset();
    lastPTS_.reset();
    emptyWindow();
}

FourKFrameVerifier::Snapshot FourKFrameVerifier::snapshot() const {
    const std::lock_guard lock(mutex_);
    return Snapshot{width_, height_, frameCount_, firstPTS_, lastPTS_, maxPTSGapMs_, ptsWindow_.size() - head_};
}

}  // namespace framewell
