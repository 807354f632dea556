#pragma once

#include <QHashFunctions>
#include <QString>

namespace framewell {

class L10nManager;

// The identity of a format variant: decimal format index, "_", four-character
// code ("3_420v"). Offered free for callers that hold no record.
QString formatVariantID(int formatIndex, const QString& fourCC);

// One pixel-format variant that a capture device offers at one resolution.
// Equality and hash take all three fields.
struct FormatVariant {
    int formatIndex = 0;  // position of the format in the device's format list
    QString fourCC;       // four-character code of the format's pixel format
    int maxFPS = 0;       // the best frame rate the format offers

    QString id() const { return formatVariantID(formatIndex, fourCC); }

    // A readable name for a four-character code; unknown codes come back
    // upper-cased.
    static QString fourCCDescription(const QString& fourCC);

    // fourCCDescription, then the looked-up maximum frame rate in brackets:
    // "YUV 4:2:0 (max 60 fps)".
    QString displayName(const L10nManager& l10n) const;
    QString displayName() const;

    friend bool operator==(const FormatVariant&, const FormatVariant&) = default;
};

inline size_t qHash(const FormatVariant& variant, size_t seed = 0) {
    return qHashMulti(seed, variant.formatIndex, variant.fourCC, variant.maxFPS);
}

}  // namespace framewell
