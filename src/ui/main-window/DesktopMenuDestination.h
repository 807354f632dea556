#pragma once

namespace framewell {

// A page of the main window that the desktop menu asks for; it waits in the
// window until the window can show it.
enum class DesktopMenuDestination { settings, account };

}  // namespace framewell
