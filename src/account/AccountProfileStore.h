#pragma once

#include "account/AccountProfile.h"

#include <QObject>

#include <optional>

namespace framewell {

// The one process-wide holder of the signed-in user's profile; absent while
// signed out. Main thread.
class AccountProfileStore final : public QObject {
    Q_OBJECT

public:
    explicit AccountProfileStore(QObject* parent = nullptr);

    // Created on first use, kept for the life of the process.
    static AccountProfileStore& shared();

    const std::optional<AccountProfile>& profile() const { return profile_; }
    bool isSignedIn() const { return profile_.has_value(); }

    // Publishes `profile` and emits changed(), also when it equals the old one.
    void setProfile(std::optional<AccountProfile> profile);

signals:
    void changed();

private:
    std::optional<AccountProfile> profile_;
};

}  // namespace framewell
