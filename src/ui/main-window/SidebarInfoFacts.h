#pragma once

#include "ui/main-window/SidebarInfoHostFacts.h"

namespace framewell {

class L10nManager;
struct MainWindowFacts;

// The information panel's record for what the single workspace shows now:
// the source's kind, extra rows, colour, 4K and audio state, the signal, the
// running recording, the machine's load and the play time. Reads the facts,
// changes nothing.
SidebarInfoHostFacts sidebarInfoHostFacts(const MainWindowFacts& facts, const L10nManager& l10n);

}  // namespace framewell
