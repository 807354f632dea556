#pragma once

#include <cstdint>

namespace framewell {

// Remote control of a connected iPhone as the preview's pointer route uses
// it. The iOS remote-control subsystem implements it; until it exists the
// engine uses the stand-in below, which never offers manual control. Main
// thread.
class IOSRemoteControlManager {
public:
    virtual ~IOSRemoteControlManager() = default;

    // Control of the iPhone is available and in manual mode.
    virtual bool isManualControlAvailable() const = 0;
    // Turns a preview pointer action (0 press, 2 drag, 1 release) on a
    // `pictureWidth` x `pictureHeight` picture at the normalised position
    // (0...1 each, y downwards) into the pending pointer gesture.
    virtual void handlePreviewPointer(std::uint8_t action, std::int32_t pictureWidth, std::int32_t pictureHeight,
                                      double normalizedX, double normalizedY) = 0;
};

// No iOS remote control attached.
class UnavailableIOSRemoteControlManager final : public IOSRemoteControlManager {
public:
    bool isManualControlAvailable() const override { return false; }
    void handlePreviewPointer(std::uint8_t, std::int32_t, std::int32_t, double, double) override {}
};

}  // namespace framewell
