#pragma once

#include <QSet>
#include <QString>

namespace framewell {

// The pixel-format preference as the start-up format choice applies it: the
// stored text trimmed and lower-cased. The exact 345F:2130 card connects on
// the 420v family when the user left the choice on automatic, because its
// packed 4:2:2 formats are the ones that lose sync right after a start.
QString effectivePixelFormatPreference(const QString& storedPreference, bool isExactDevice, bool isConnect);

// The four-character codes (lower case) that satisfy a normalised preference:
// the aliases of one pixel layout count as the same choice. Empty for an
// empty preference.
QSet<QString> acceptedFourCCs(const QString& normalisedPreference);

}  // namespace framewell
