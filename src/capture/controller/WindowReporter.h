#pragma once

#include <QString>

#include <optional>

namespace framewell {

// Where the capture-device controller reports to the user: the window's one
// status log and its toast band. The main window implements it; the
// controller keeps no lists of its own. Main thread only.
class WindowReporter {
public:
    virtual ~WindowReporter() = default;
    // One line for the window's status log (and the file log).
    virtual void appendLog(const QString& message) = 0;
    // A toast; `revealPath` is a file the toast's action shows in the file
    // manager.
    virtual void showToast(const QString& text, const std::optional<QString>& revealPath) = 0;
};

}  // namespace framewell
