#pragma once

#include <QString>
#include <QStringList>

namespace framewell {

// One look the application ships: its stable id, where it is listed, the
// text keys of its name, variant and purpose, the strength it starts at,
// the five swatch colours that stand for it in lists, and the files that
// hold its preview picture and its canonical table (with the SHA-256
// digest of that file). Identified by `id`.
struct LUTBuiltinLook {
    // A group word, ".", then lower-case words joined by "-"; also the look
    // id the canonical is decoded with (it chooses the skin smoothing).
    QString id;
    // "game", "live_commerce", "ecommerce" or "creative".
    QString category;
    QString displayNameKey;
    QString variantKey;
    QString goalKey;
    float defaultStrength = 0.0F;
    // "#RRGGBB", upper-case digits: a dark shade, a blue, a skin tone, a
    // green and a yellow as the look renders them.
    QStringList previewHexes;
    QString previewFileName;
    // 64 lower-case hexadecimal digits.
    QString canonicalSHA256;
    QString canonicalFileName;

    bool operator==(const LUTBuiltinLook&) const = default;
};

}  // namespace framewell
