#pragma once

#include <QString>
#include <QStringList>

namespace framewell {

class L10nManager;

// Shows the shell's modal alerts. The application uses message boxes; tests
// install a presenter that answers from a script, without widgets.
class AlertPresenter {
public:
    // A warning-style alert; the first button is the default.
    struct Alert {
        QString messageText;
        QString informativeText;
        QStringList buttons;
    };

    virtual ~AlertPresenter() = default;

    // Runs the alert modally; answers the index of the chosen button, or -1
    // when it was dismissed without one.
    virtual int runModal(const Alert& alert) = 0;

    // The message-box presenter of the application.
    static AlertPresenter& widgets();
};

// The alert asked before a running recording is stopped so the application
// can quit: "stop and quit" first, then cancel.
AlertPresenter::Alert recordingQuitAlert(const L10nManager& l10n);

}  // namespace framewell
