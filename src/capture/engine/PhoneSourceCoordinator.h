#pragma once

#include "capture/engine/AndroidUSBPhoneSource.h"

#include <QUuid>

#include <cstdint>
#include <functional>
#include <memory>

namespace framewell {

// The owner of the phone sources as the capture engine's preview controls
// see it: whether the current Android phone can be controlled, who controls
// it, and the source that carries its control socket. The phone-source
// coordinator implements it; until it exists the engine uses the stand-in
// below, which offers no control. Main thread.
class PhoneSourceCoordinator {
public:
    // Who drives the Android phone: the person at the preview, the AI, or a
    // hand-over to the person still under way.
    struct AndroidControlOwner {
        enum class Kind { switchingToManual, manual, ai };
        Kind kind = Kind::manual;
        QUuid revokeIdentifier;   // switchingToManual only
        std::uint64_t epoch = 0;  // switchingToManual only

        static AndroidControlOwner manual() { return {Kind::manual, {}, 0}; }
        static AndroidControlOwner ai() { return {Kind::ai, {}, 0}; }
        static AndroidControlOwner switchingToManual(QUuid revokeIdentifier, std::uint64_t epoch) {
            return {Kind::switchingToManual, revokeIdentifier, epoch};
        }
        friend bool operator==(const AndroidControlOwner&, const AndroidControlOwner&) = default;
    };

    virtual ~PhoneSourceCoordinator() = default;

    // Android control is available for the current phone.
    virtual bool isUSBControlAvailable() const = 0;
    virtual AndroidControlOwner androidControlOwner() const = 0;
    // Called before a human pointer action is sent to the phone; may be empty.
    virtual std::function<void()> onHumanControl() const = 0;
    // The source carrying control for the active transport; none without one.
    virtual std::shared_ptr<AndroidUSBPhoneSource> currentAndroidControlSource() const = 0;
};

// No phone-source coordinator attached: no Android control is available.
class UnavailablePhoneSourceCoordinator final : public PhoneSourceCoordinator {
public:
    bool isUSBControlAvailable() const override { return false; }
    AndroidControlOwner androidControlOwner() const override { return AndroidControlOwner::manual(); }
    std::function<void()> onHumanControl() const override { return {}; }
    std::shared_ptr<AndroidUSBPhoneSource> currentAndroidControlSource() const override { return nullptr; }
};

}  // namespace framewell
