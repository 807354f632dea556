#include "imaging/enhancement/AudioDeviceNameLooksLikeMicrophone.h"

#include <QStringView>

#include <array>

namespace framewell {

namespace {

constexpr std::array<const char16_t*, 13> captureDeviceWords{
    u"capture", u"ravik",  u"hdmi",      u"uvc",      u"uac",     u"usb video", u"usb audio",
    u"digital audio interface", u"elgato", u"avermedia", u"cam link", u"采集",   u"擷取",
};

constexpr std::array<const char16_t*, 15> microphoneWords{
    u"microphone", u"built-in mic", u"internal mic", u"macbook", u"imac", u"airpods", u"headset", u"earpods",
    u"hands-free", u"realtek",      u"麦克风",       u"麥克風",  u"内置", u"內置",    u"耳机",
};

template <std::size_t N>
bool containsAny(const QString& text, const std::array<const char16_t*, N>& words) {
    for (const char16_t* word : words) {
        if (text.contains(QStringView(word))) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool audioDeviceNameLooksLikeMicrophone(const std::optional<QString>& name) {
    if (!name) {
        return false;
    }
    const QString lowered = name->trimmed().toLower();
    if (lowered.isEmpty() || containsAny(lowered, captureDeviceWords)) {
        return false;
    }
    return containsAny(lowered, microphoneWords);
}

}  // namespace framewell
