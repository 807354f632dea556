#pragma once

#include "imaging/looks/LUTCanonicalError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace framewell {

// A colour look: a three-dimensional lookup table in the one form every look
// is held in, whatever its source (built-in file, imported .cube, catalog
// object, studio preset). Values exist only through `decode`, which checks
// every byte, so the rest of the system relies on the invariants without
// checking again:
// - the dimension N is one of `supportedDimensions`;
// - there are exactly N^3 entries, red index fastest, then green, then blue;
// - every domain and entry component is finite with magnitude <= 65504;
// - on each channel domainMaximum - domainMinimum (in float) >= 1e-6.
// The table is immutable and shared: copies are cheap and never copy it.
class LUTCanonical {
public:
    struct Color {
        float red = 0;
        float green = 0;
        float blue = 0;
        bool operator==(const Color&) const = default;
    };

    // Byte counts of the binary form: a fixed header, then 12 bytes an entry.
    static constexpr qsizetype headerLength = 36;
    static constexpr qsizetype entryLength = 12;
    // The largest half-precision float; a larger magnitude is refused.
    static constexpr float largestMagnitude = 65504.0F;
    // The narrowest domain span consumers may divide by.
    static constexpr float smallestDomainSpan = 0.000001F;

    // The lattice sizes a look may have: 16, 17, 32, 33, 64.
    static std::span<const int> supportedDimensions();
    static bool isSupportedDimension(qint64 dimension);
    // 36 + 12 * 64^3 bytes: the longest canonical data.
    static qsizetype maximumEncodedLength();
    // 36 + 12 * N^3.
    static constexpr qsizetype encodedLength(qint64 dimension) {
        return headerLength + entryLength * dimension * dimension * dimension;
    }

    // The skin-smoothing strength a look asks for, chosen by its id (exact,
    // case-sensitive); 0 for other ids and without an id.
    static float skinSmoothingAmount(std::optional<QStringView> lookID);

    // Reads canonical look data; `lookID` only selects the skin-smoothing
    // amount. The first failing check decides the error.
    static std::expected<LUTCanonical, LUTCanonicalError> decode(QByteArrayView data,
                                                                 std::optional<QStringView> lookID = std::nullopt);

    // The 36-byte header of the binary form (magic, version 1, N, domain).
    static QByteArray encodedHeader(quint16 dimension, Color domainMinimum, Color domainMaximum);
    // Appends one entry of the binary form (red, green, blue, little-endian).
    static void appendEntry(QByteArray& out, Color color);
    // Whether every channel of the domain spans at least smallestDomainSpan.
    static bool hasUsableSpan(Color domainMinimum, Color domainMaximum);

    float skinSmoothingAmount() const { return storage_->skinSmoothingAmount; }
    int dimension() const { return storage_->dimension; }
    Color domainMinimum() const { return storage_->domainMinimum; }
    Color domainMaximum() const { return storage_->domainMaximum; }
    std::span<const Color> values() const { return storage_->values; }

    // The binary form; the exact inverse of decode (the skin amount is not
    // part of it).
    QByteArray encoded() const;
    // The table as the colour cube expects it: per entry, in lattice order,
    // red, green, blue and 1.0 as native float32 (N^3 * 16 bytes).
    QByteArray colorCubeData() const;

    // All fields compared, the skin amount included, components by float
    // equality: the same bytes under two look ids can be unequal.
    bool operator==(const LUTCanonical& other) const;

private:
    struct Storage {
        float skinSmoothingAmount = 0;
        int dimension = 0;
        Color domainMinimum;
        Color domainMaximum;
        std::vector<Color> values;
    };

    explicit LUTCanonical(std::shared_ptr<const Storage> storage) : storage_(std::move(storage)) {}

    std::shared_ptr<const Storage> storage_;
};

}  // namespace framewell
