#pragma once

#include "capture/engine/PrimarySourceConfirmationPresenter.h"

class QWidget;

namespace framewell {

// Presents the question as a window-modal critical message box on the
// application's window: the active window, else the first visible top-level
// window that is not minimised. A dialog found that way hands the question
// to the top-level window it belongs to. Main thread only.
class WidgetsPrimarySourceConfirmationPresenter final : public PrimarySourceConfirmationPresenter {
public:
    bool presentCriticalSheet(const Sheet& sheet, std::function<void(int response)> onResponse) override;

    // The window the question goes on, or null when there is none.
    static QWidget* presentationWindow();
};

}  // namespace framewell
