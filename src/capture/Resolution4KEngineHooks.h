#pragma once

#include "capture/FourKVerificationReport.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace framewell {

// The capture facts and capture-engine callbacks the 4K upgrade coordinator
// works through. The coordinator never touches the capture session; the
// engine supplies these and tests supply fakes.

struct FourKFrameRateRange {
    double minFrameRate = 0.0;
    double maxFrameRate = 0.0;
    friend bool operator==(const FourKFrameRateRange&, const FourKFrameRateRange&) = default;
};

// One format a capture device advertises. `id` identifies it to the engine.
struct FourKCaptureFormat {
    QString id;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<FourKFrameRateRange> frameRateRanges;

    bool isFourKClass() const { return width >= 3840 && height >= 2160; }
    friend bool operator==(const FourKCaptureFormat&, const FourKCaptureFormat&) = default;
};

// A capture device as the coordinator sees it, read when an attempt starts.
struct FourKCaptureDevice {
    QString uniqueID;
    FourKCaptureFormat activeFormat;
    // The active minimum frame duration in seconds; absent when invalid.
    std::optional<double> activeMinFrameDuration;
    // Every format, in the platform's order.
    std::vector<FourKCaptureFormat> formats;
};

// What the chip identification says about the card.
struct FourKChipFacts {
    QString familyRawValue;
    // Whether the chip family is known to capture 4K; absent when undetermined.
    std::optional<bool> supports4KCapture;
    // The Realtek SAV2503 family: slow switches (longer time-out) and an
    // automatic 60 fps stage after a verified 4K30.
    bool isRealtekSav2503 = false;
};

// The engine's actual resolution (0 when unknown) and its measured rate.
struct FourKAggregate {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double measuredFPS = 0.0;
};

struct Resolution4KEngineHooks {
    using SwitchCompletion = std::function<void(bool success)>;
    // Applies `format` at `frameRate` on the engine's lifecycle queue and
    // calls the completion once, on any thread. `useFormatMaximumRate` asks
    // for the format's own maximum rate instead (the coordinator passes
    // false). An engine that is gone completes with false.
    std::function<void(const FourKCaptureFormat& format, double frameRate, bool useFormatMaximumRate,
                       SwitchCompletion completion)>
        switchFormat;
    // The latest report for the frames delivered now, whatever their size;
    // the zero report when the engine is gone.
    std::function<FourKVerificationReport()> report;
    // Used only in the failure log of the 4K30 measurement.
    std::function<FourKAggregate()> aggregate;
};

}  // namespace framewell
