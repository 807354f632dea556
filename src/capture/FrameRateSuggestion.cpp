#include "capture/FrameRateSuggestion.h"

#include "app/L10nManager.h"
#include "capture/CaptureDeviceDescriptions.h"

#include <algorithm>
#include <vector>

namespace framewell {

std::optional<QString> FrameRateSuggestion::suggestion(const platform::CaptureDeviceDescription& device,
                                                       int requestedFPS, const L10nManager& l10n) {
    const auto* active = device.activeFormat();
    if (!active) return std::nullopt;
    const std::int32_t width = active->width;
    const std::int32_t height = active->height;
    // A rate half a frame short still counts: 59.94 serves a request of 60.
    const double threshold = double(requestedFPS) - 0.5;

    struct FormatCandidate {
        QString fourCC;
        int maxFPS;
    };
    std::vector<FormatCandidate> formats;
    for (const auto& f : device.formats) {
        if (f.width != width || f.height != height || f.fourCC == active->fourCC) continue;
        const double rate = CaptureDeviceDescriptions::bestFrameRate(f);
        if (rate < threshold) continue;
        if (std::any_of(formats.begin(), formats.end(), [&](const FormatCandidate& c) { return c.fourCC == f.fourCC; }))
            continue;
        formats.push_back({f.fourCC, int(rate)});
    }
    std::stable_sort(formats.begin(), formats.end(),
                     [](const FormatCandidate& a, const FormatCandidate& b) { return a.maxFPS > b.maxFPS; });
    if (!formats.empty()) {
        return l10n.localized(QStringLiteral("fps.suggest_format"),
                              {width, height, requestedFPS, formats.front().fourCC.toUpper(), formats.front().maxFPS});
    }

    struct SizeCandidate {
        std::int32_t width;
        std::int32_t height;
        int maxFPS;
    };
    std::vector<SizeCandidate> sizes;
    for (const auto& f : device.formats) {
        if (f.width == width && f.height == height) continue;
        const double rate = CaptureDeviceDescriptions::bestFrameRate(f);
        if (rate < threshold) continue;
        if (std::any_of(sizes.begin(), sizes.end(),
                        [&](const SizeCandidate& c) { return c.width == f.width && c.height == f.height; }))
            continue;
        sizes.push_back({f.width, f.height, int(rate)});
    }
    std::stable_sort(sizes.begin(), sizes.end(), [](const SizeCandidate& a, const SizeCandidate& b) {
        return std::int64_t(a.width) * a.height > std::int64_t(b.width) * b.height;
    });
    if (sizes.empty()) return std::nullopt;
    return l10n.localized(QStringLiteral("fps.suggest_resolution"),
                          {requestedFPS, sizes.front().width, sizes.front().height, sizes.front().maxFPS});
}

}  // namespace framewell
