#pragma once

#include "platform/RawValue.h"

#include <QString>

#include <optional>

namespace framewell {

// A short diagnosis of the capture set-up that the enhancement panel may show.
enum class CapturePainPointAdvisory {
    none,
    hdrBypassed,
    mjpegInput,
    micSelectedAsGameAudio,
    redundant4kUpscale,
    cadence30In60,
    gpuBudgetPressure,
    pacingJitter,
    ptsClockStabilized,
};

inline constexpr RawValueTable<CapturePainPointAdvisory, 9> capturePainPointAdvisoryRawValues{{
    {CapturePainPointAdvisory::none, "none"},
    {CapturePainPointAdvisory::hdrBypassed, "hdrBypassed"},
    {CapturePainPointAdvisory::mjpegInput, "mjpegInput"},
    {CapturePainPointAdvisory::micSelectedAsGameAudio, "micSelectedAsGameAudio"},
    {CapturePainPointAdvisory::redundant4kUpscale, "redundant4kUpscale"},
    {CapturePainPointAdvisory::cadence30In60, "cadence30In60"},
    {CapturePainPointAdvisory::gpuBudgetPressure, "gpuBudgetPressure"},
    {CapturePainPointAdvisory::pacingJitter, "pacingJitter"},
    {CapturePainPointAdvisory::ptsClockStabilized, "ptsClockStabilized"},
}};

inline QString rawValue(CapturePainPointAdvisory value) {
    return rawValueIn(capturePainPointAdvisoryRawValues, value);
}
template <>
inline std::optional<CapturePainPointAdvisory> fromRawValue<CapturePainPointAdvisory>(QStringView text) {
    return fromRawValueIn(capturePainPointAdvisoryRawValues, text);
}

// The text key of the advisory; none for `none`.
inline std::optional<QString> textKey(CapturePainPointAdvisory advisory) {
    switch (advisory) {
    case CapturePainPointAdvisory::none: return std::nullopt;
    case CapturePainPointAdvisory::hdrBypassed: return QStringLiteral("video_enhancement.diag.hdr_bypass");
    case CapturePainPointAdvisory::mjpegInput: return QStringLiteral("video_enhancement.diag.mjpeg_input");
    case CapturePainPointAdvisory::micSelectedAsGameAudio:
        return QStringLiteral("video_enhancement.diag.mic_as_game_audio");
    case CapturePainPointAdvisory::redundant4kUpscale: return QStringLiteral("video_enhancement.diag.redundant_4k");
    case CapturePainPointAdvisory::cadence30In60: return QStringLiteral("video_enhancement.diag.cadence_30_in_60");
    case CapturePainPointAdvisory::gpuBudgetPressure: return QStringLiteral("video_enhancement.diag.gpu_pressure");
    case CapturePainPointAdvisory::pacingJitter: return QStringLiteral("video_enhancement.diag.pacing_jitter");
    case CapturePainPointAdvisory::ptsClockStabilized: return QStringLiteral("video_enhancement.diag.pts_stabilized");
    }
    return std::nullopt;
}

}  // namespace framewell
