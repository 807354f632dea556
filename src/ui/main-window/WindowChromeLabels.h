#pragma once

#include <QString>

namespace framewell {

class L10nManager;
struct MainWindowFacts;

// Two labels of the window chrome: the screenshot action's title and the
// highlight detection status.
namespace WindowChromeLabels {

QString screenshotActionTitle(const MainWindowFacts& facts, const L10nManager& l10n);
QString highlightStatusText(const MainWindowFacts& facts, const L10nManager& l10n);

}  // namespace WindowChromeLabels

}  // namespace framewell
