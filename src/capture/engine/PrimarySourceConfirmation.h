#pragma once

#include "capture/engine/MacPrimarySourceIdentity.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace framewell {

class FileLogger;
class L10nManager;
class PrimarySourceConfirmationPresenter;

// Keeps the confirmed primary source of the single-source workspace and asks
// the user before another source takes over the preview, the recordings and
// the virtual camera. Main thread only.
//
// A candidate is let through without a question only when it is the source
// already confirmed, its identity was authenticated, and it is not an ADB
// device reached over the network. A question "expires" when, while it is
// open, another confirmation changes the confirmed source or the caller's
// validity check stops passing: it is then answered with false even when
// the user pressed the switch button.
class PrimarySourceConfirmation {
public:
    // Longest display name put in front of the user, in characters,
    // including the ellipsis that marks a cut.
    static constexpr qsizetype maxDisplayNameLength = 64;

    struct Request {
        MacPrimarySourceIdentity identity;
        // Whether the identity was proven by the source (a verified link peer
        // or a USB device), not merely claimed by it.
        bool identityAuthenticated = false;
        QString displayName;
        bool forceQuestion = false;
        // Whether the candidate is still current (for a phone: its session was
        // not replaced or ended). Absent: always current.
        std::function<bool()> isStillValid;
    };

    PrimarySourceConfirmation(PrimarySourceConfirmationPresenter& presenter, const L10nManager& l10n,
                              FileLogger& logger);
    ~PrimarySourceConfirmation();

    PrimarySourceConfirmation(const PrimarySourceConfirmation&) = delete;
    PrimarySourceConfirmation& operator=(const PrimarySourceConfirmation&) = delete;

    void setConfirmedPrimarySource(std::optional<MacPrimarySourceIdentity> identity);
    const std::optional<MacPrimarySourceIdentity>& confirmedPrimarySource() const;

    // Lets the candidate through, asks the user or refuses; `completion` is
    // called exactly once, with true when the candidate may become the
    // primary source.
    void confirmPrimarySource(const Request& request, std::function<void(bool accepted)> completion);

    // The name as shown in the question: control and format characters and
    // line or paragraph separators removed, outer white space trimmed, and
    // cut to maxDisplayNameLength characters with a trailing "…".
    static QString sanitizedDisplayName(const QString& displayName);

private:
    struct State;

    PrimarySourceConfirmationPresenter& presenter_;
    const L10nManager& l10n_;
    FileLogger& logger_;
    std::shared_ptr<State> state_;  // the open questions hold it weakly
};

}  // namespace framewell
