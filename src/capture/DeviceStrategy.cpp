#include "capture/DeviceStrategy.h"

#include "capture/ChipFamily.h"

#include <array>

namespace framewell {

namespace {

struct KeywordRule {
    const char* keyword;
    bool base64;  // the MacroSilicon keywords are kept as Base64 like the labels
    DeviceStrategy (*strategy)();
};

DeviceStrategy mjpeg30() { return {QStringLiteral("MJPEG"), 30, false, false, 48000, std::nullopt}; }
DeviceStrategy nv12At120() { return {QStringLiteral("NV12"), 120, true, true, 96000, std::nullopt}; }
DeviceStrategy auto60() { return {QStringLiteral("auto"), 60, false, false, 48000, std::nullopt}; }
DeviceStrategy lowEndWarning() {
    // "⚠️ 检测到低端采集芯片（Actions AM8352），画质可能较差"
    return {QStringLiteral("MJPEG"), 30, false, false, 48000,
            decodeBase64Label("4pqg77iPIOajgOa1i+WIsOS9juerr+mHh+mbhuiKr+eJh++8iEFjdGlvbnMgQU04MzUy77yJ77yM55S76LSo5Y+v6IO96L6D5beu")};
}

constexpr std::array<KeywordRule, 8> rules{{
    {"bXMyMTA5", true, mjpeg30},              // "ms2109"
    {"bXMyMTMwcw==", true, nv12At120},        // "ms2130s"
    {"bXMyMTMwL3M=", true, nv12At120},        // "ms2130/s"
    {"bXMyMTMw", true, auto60},               // "ms2130"
    {"bXMyMTMx", true, auto60},               // "ms2131"
    {"bWFjcm9zaWxpY29u", true, auto60},       // "macrosilicon"
    {"actions", false, lowEndWarning},
    {"am8352", false, lowEndWarning},
}};

}  // namespace

DeviceStrategy DeviceStrategy::classifyDevice(const QString& chipLabel) {
    const QString label = chipLabel.toLower();
    for (const auto& rule : rules) {
        const QString keyword = rule.base64 ? decodeBase64Label(rule.keyword) : QString::fromLatin1(rule.keyword);
        // A keyword that does not decode matches nothing.
        if (!keyword.isEmpty() && label.contains(keyword)) {
            return rule.strategy();
        }
    }
    return auto60();
}

}  // namespace framewell
