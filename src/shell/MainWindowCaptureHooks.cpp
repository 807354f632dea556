#include "shell/MainWindowCaptureHooks.h"

#include "shell/AppLifecycleDelegate.h"
#include "studio/StudioMacController.h"

namespace framewell {

MainWindowCaptureHooks::MainWindowCaptureHooks(const StudioMacController& studio) : studio_(studio) {}

bool MainWindowCaptureHooks::isSingleWorkspace() const { return studio_.mainMode() == StudioMacMainMode::single; }

bool MainWindowCaptureHooks::isApplicationTerminating() const { return framewell::isApplicationTerminating(); }

}  // namespace framewell
