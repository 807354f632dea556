#pragma once

#include <QString>

namespace framewell {

// `text` with every occurrence of the user's home folder shown as "~", for
// texts that leave the window (the status log, the diagnostics text).
QString withHomeAsTilde(const QString& text);

}  // namespace framewell
