#pragma once

#include <QString>

namespace framewell {

class L10nManager;
struct MainWindowFacts;

// The plain-text summary of the capture state that support asks for: 14
// "label=value" lines joined by "\n", no line break after the last. Paths
// show the home folder as "~" and the last error is redacted.
QString diagnosticsText(const MainWindowFacts& facts, const L10nManager& l10n);

}  // namespace framewell
