#pragma once

#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>

namespace framewell {

// What the delivered frames prove about a capture format: their size, rate,
// spacing and whether they meet the 4K bar. Plain value, compared field by
// field.
struct FourKVerificationReport {
    enum class Status {
        waiting,    // no frame yet
        observing,  // frames seen, criteria not met
        verified,   // criteria met
        failed,     // set only by the capture engine when it gives up
    };

    Status status = Status::waiting;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double measuredFPS = 0.0;
    std::int64_t frameCount = 0;
    double observedDuration = 0.0;  // seconds
    std::int64_t maxPTSGapMs = 0;
    bool audioDetected = false;
    bool isManual = false;
    // Never set by the verifier; the engine fills a short code when it
    // declares a verification failed.
    std::optional<QString> failureReason;

    // 60 or 30 for a verified 4K report at those rates, else the rounded
    // measured rate; 0 for anything not verified at 4K size.
    int verifiedFrameRateClass() const {
        if (status != Status::verified || width < 3840 || height < 2160) {
            return 0;
        }
        if (measuredFPS >= 52.0) {
            return 60;
        }
        if (measuredFPS >= 27.0) {
            return 30;
        }
        return static_cast<int>(std::lround(measuredFPS));
    }

    friend bool operator==(const FourKVerificationReport&, const FourKVerificationReport&) = default;
};

}  // namespace framewell
