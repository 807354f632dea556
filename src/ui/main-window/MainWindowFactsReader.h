#pragma once

#include "ui/main-window/MainWindowFacts.h"

#include <functional>

namespace framewell {

class CaptureDeviceController;
class MainWindowModel;
class PreviewSessionStore;
class StudioMacController;

namespace platform {
class UserDefaults;
}

// Reads the main window's facts from the objects the application shares:
// the capture engine, the window's capture-device controller (its device
// and audio cells), the studio controller and the stored settings. Sources
// the application does not have yet (the phone source, the phone controls)
// read as idle. Main thread; every source is borrowed and must outlive it.
class MainWindowFactsReader {
public:
    struct Sources {
        const PreviewSessionStore* engine = nullptr;        // required
        const StudioMacController* studio = nullptr;        // required
        platform::UserDefaults* defaults = nullptr;         // required
        // The controller once it exists; none before (its cells read empty).
        std::function<const CaptureDeviceController*()> controller;
        // Whether the window shows full screen; false when not given.
        std::function<bool()> isFullScreen;
    };

    explicit MainWindowFactsReader(Sources sources);

    MainWindowFacts read() const;
    // Asks `model` for a sync at every change of the engine, the studio and
    // the controller (when it exists now); the connections end with the model.
    void requestSyncOnChanges(MainWindowModel& model) const;

private:
    Sources sources_;
};

}  // namespace framewell
