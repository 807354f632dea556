#pragma once

#include <QString>

namespace framewell {

// Text as the log may carry it: no full path inside the user's home folder.
// Log lines name files by their file name; these two cover what cannot.

// A folder as the log shows it: "~/..." inside the home folder, else only
// its last two components.
QString logFolder(const QString& path);

// Free text that may embed paths (a library's or the system's error text):
// the home folder becomes "~", and the personal data the diagnostics
// redactor knows (other users' home folders among it) is masked.
QString logText(const QString& text);

}  // namespace framewell
