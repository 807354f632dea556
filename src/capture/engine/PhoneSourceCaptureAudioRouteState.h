#pragma once

#include <QString>

#include <utility>

namespace framewell {

// Where the capture card's audio came from: the video device's own embedded
// audio, a separate (standalone) audio device paired with it, or nowhere.
class PhoneSourceCaptureAudioRouteKind {
public:
    enum class Kind { embedded, standalone, disabled };

    PhoneSourceCaptureAudioRouteKind() = default;

    static PhoneSourceCaptureAudioRouteKind embedded(QString videoDeviceID) {
        return {Kind::embedded, {}, std::move(videoDeviceID)};
    }
    static PhoneSourceCaptureAudioRouteKind standalone(QString audioDeviceID, QString videoDeviceID) {
        return {Kind::standalone, std::move(audioDeviceID), std::move(videoDeviceID)};
    }
    static PhoneSourceCaptureAudioRouteKind disabled() { return {}; }

    Kind kind() const { return kind_; }
    // Standalone routes only (empty otherwise).
    const QString& audioDeviceID() const { return audioDeviceID_; }
    // Embedded and standalone routes (empty when disabled).
    const QString& videoDeviceID() const { return videoDeviceID_; }

    friend bool operator==(const PhoneSourceCaptureAudioRouteKind&, const PhoneSourceCaptureAudioRouteKind&) = default;

private:
    PhoneSourceCaptureAudioRouteKind(Kind kind, QString audioDeviceID, QString videoDeviceID)
        : kind_(kind), audioDeviceID_(std::move(audioDeviceID)), videoDeviceID_(std::move(videoDeviceID)) {}

    Kind kind_ = Kind::disabled;
    QString audioDeviceID_;
    QString videoDeviceID_;
};

// The capture card's audio route as it was when a phone source took over:
// suspended while the phone source is active and restored afterwards.
struct PhoneSourceCaptureAudioRouteState {
    PhoneSourceCaptureAudioRouteKind kind;
    QString deviceName;
    bool passthroughEnabled = false;

    friend bool operator==(const PhoneSourceCaptureAudioRouteState&, const PhoneSourceCaptureAudioRouteState&) = default;
};

}  // namespace framewell
