#pragma once

#include "capture/controller/CaptureWindowHooks.h"

namespace framewell {

class StudioMacController;

// What the main window's capture control reads of the shell and the studio:
// the workspace comes from the studio controller's main mode, termination
// from the process-wide quit flag. The studio's use of capture devices has
// no owner yet and keeps the stand-in answers (nothing held, nothing to
// restore). Main thread only; `studio` must outlive the hooks.
class MainWindowCaptureHooks final : public CaptureWindowHooks {
public:
    explicit MainWindowCaptureHooks(const StudioMacController& studio);

    bool isSingleWorkspace() const override;
    bool isApplicationTerminating() const override;

private:
    const StudioMacController& studio_;
};

}  // namespace framewell
