#pragma once

#include <QString>

#include <functional>

namespace framewell {

// Shows the question whether a new source may become the primary source:
// a critical alert attached to the application's window, with two buttons.
class PrimarySourceConfirmationPresenter {
public:
    static constexpr int firstButtonResponse = 1000;
    static constexpr int secondButtonResponse = 1001;

    struct Sheet {
        QString messageText;
        QString informativeText;  // plain text, never markup
        QString firstButton;
        QString secondButton;
    };

    virtual ~PrimarySourceConfirmationPresenter() = default;

    // Shows `sheet` over the presentation window and returns true; later,
    // never from within this call, `onResponse` receives the response code
    // (firstButtonResponse or secondButtonResponse; closing the sheet any
    // other way counts as the second button). Returns false at once, without
    // calling `onResponse`, when there is no window to present on.
    // Main thread only.
    virtual bool presentCriticalSheet(const Sheet& sheet, std::function<void(int response)> onResponse) = 0;
};

}  // namespace framewell
