#pragma once

namespace framewell {

// Who the first-run flow is for. Stand-in for the onboarding area's type
// until that area exists.
enum class MacFirstRunAudience { newUser, upgrade, replay };

}  // namespace framewell
