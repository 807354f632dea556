// Start-up resolution and format choice of a connect.

#include "capture/CaptureDeviceManager.h"
#include "capture/controller/CaptureDeviceController.h"
#include "capture/controller/PixelFormatPreference.h"

#include <algorithm>
#include <cmath>

namespace framewell {

namespace {

constexpr int exactVendorID = 0x345F;
constexpr int exactProductID = 0x2130;
constexpr std::int32_t baselineWidth = 1920;
constexpr std::int32_t baselineHeight = 1080;
// A 59.94 Hz source reports 59; anything above 58 counts as "60".
constexpr int sixtyClassMinimumFPS = 59;
// On connect, start inside 30...60 fps when the device offers it.
constexpr int connectMinimumFPS = 30;
constexpr int connectMaximumFPS = 60;

bool isBaseline(const ResolutionOption& option) {
    return option.width == baselineWidth && option.height == baselineHeight;
}

QString variantText(const FormatVariant& variant) {
    return variant.fourCC + QLatin1Char('@') + QString::number(variant.maxFPS);
}

}  // namespace

bool CaptureDeviceController::isExactMS2130(const CaptureDeviceInfo& device) {
    if (device.usbInfo) {
        return device.usbInfo->vendorID == exactVendorID && device.usbInfo->productID == exactProductID;
    }
    if (!device.device) {
        return false;  // identity unknown: never the exact card
    }
    const std::optional<USBIdentityPair> ids = CaptureDeviceManager::matchUSBDevice(*device.device);
    return ids && ids->vendorID == exactVendorID && ids->productID == exactProductID;
}

int CaptureDeviceController::highestFrameRateForSize(int width, int height, const CaptureDeviceInfo& device) {
    if (!device.device) {
        return 0;
    }
    double best = 0;
    for (const platform::CaptureFormatDescription& format : device.device->formats) {
        if (format.width != width || format.height != height) {
            continue;
        }
        for (const platform::CaptureFrameRateRange& range : format.frameRateRanges) {
            if (std::isfinite(range.maxFrameRate)) {
                best = std::max(best, range.maxFrameRate);
            }
        }
    }
    return static_cast<int>(best);
}

QString CaptureDeviceController::formatCandidateList(const std::vector<FormatVariant>& variants) {
    QStringList entries;
    entries.reserve(qsizetype(variants.size()));
    for (const FormatVariant& variant : variants) {
        entries << variantText(variant);
    }
    return entries.join(QLatin1Char(','));
}

std::optional<ResolutionOption> CaptureDeviceController::chooseStartupResolution(
    const std::vector<ResolutionOption>& options, const CaptureDeviceInfo& device) {
    if (options.empty()) {
        return std::nullopt;
    }
    const auto firstBaseline = std::find_if(options.begin(), options.end(), isBaseline);

    if (isExactMS2130(device) && firstBaseline != options.end()) {
        appendLog(QStringLiteral("[Resolution Default] exact 345F:2130 startup locked to 1920x1080 safe baseline "
                                 "(variant capped to 60 FPS)"));
        return *firstBaseline;
    }
    // Cameras and virtual devices keep their own best format.
    if (!device.isCaptureCard()) {
        return options.front();
    }
    if (firstBaseline != options.end()) {
        const int baselineFPS = highestFrameRateForSize(baselineWidth, baselineHeight, device);
        // Every baseline option shares the size, so the first one stands for all.
        if (baselineFPS >= sixtyClassMinimumFPS) {
            appendLog(QStringLiteral("[Resolution Default] capture-card startup uses 1920x1080 safe baseline "
                                     "(selected variant capped to 60 FPS) instead of highest ") +
                      QString::number(options.front().width) + QLatin1Char('x') +
                      QString::number(options.front().height) + QStringLiteral(" to preserve USB stability"));
        } else {
            appendLog(QStringLiteral("[Resolution Default] capture-card startup uses 1920x1080@") +
                      QString::number(baselineFPS));
        }
        return *firstBaseline;
    }
    for (const ResolutionOption& option : options) {
        if (option.width > baselineWidth || option.height > baselineHeight) {
            continue;
        }
        const int fps = highestFrameRateForSize(option.width, option.height, device);
        if (fps >= sixtyClassMinimumFPS) {
            appendLog(QStringLiteral("[Resolution Default] capture-card startup uses ") + QString::number(option.width) +
                      QLatin1Char('x') + QString::number(option.height) + QLatin1Char('@') + QString::number(fps));
            return option;
        }
    }
    return options.front();
}

std::optional<FormatVariant> CaptureDeviceController::chooseStartupFormat(const std::vector<FormatVariant>& variants,
                                                                          const CaptureDeviceInfo& device,
                                                                          const QString& reason) {
    if (variants.empty()) {
        return std::nullopt;
    }
    const bool isConnect = reason == QLatin1String("connect");
    std::vector<FormatVariant> candidates;
    if (isConnect) {
        std::copy_if(variants.begin(), variants.end(), std::back_inserter(candidates), [](const FormatVariant& v) {
            return v.maxFPS >= connectMinimumFPS && v.maxFPS <= connectMaximumFPS;
        });
    }
    if (candidates.empty()) {
        candidates = variants;
    }
    const FormatVariant& top = candidates.front();
    const int topFPS = top.maxFPS;
    const QString all = formatCandidateList(variants);

    const QString preference =
        effectivePixelFormatPreference(macOSCapturePixelFormatPreference(), isExactMS2130(device), isConnect);
    const QString prefix = QStringLiteral("[Format A/B] reason=") + reason;

    if (preference.isEmpty() || preference == QLatin1String("auto")) {
        appendLog(prefix + QStringLiteral(" pref=auto selected=") + variantText(top) + QStringLiteral(" candidates=") +
                  all);
        return top;
    }
    const QSet<QString> accepted = acceptedFourCCs(preference);
    for (const FormatVariant& candidate : candidates) {
        if (candidate.maxFPS == topFPS && accepted.contains(candidate.fourCC.toLower())) {
            appendLog(prefix + QStringLiteral(" pref=") + preference + QStringLiteral(" selected=") +
                      variantText(candidate) + QStringLiteral(" candidates=") + all);
            return candidate;
        }
    }
    appendLog(prefix + QStringLiteral(" pref=") + preference + QStringLiteral(" unavailable at topFPS=") +
              QString::number(topFPS) + QStringLiteral("; fallback=") + variantText(top) +
              QStringLiteral(" candidates=") + all);
    return top;
}

}  // namespace framewell
