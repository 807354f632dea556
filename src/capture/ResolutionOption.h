#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>

namespace framewell {

// Decimal width, "x", decimal height, "_", decimal format index
// ("1920x1080_4").
inline QString formatResolutionKey(std::int32_t width, std::int32_t height, int formatIndex) {
    return QString::number(width) + QLatin1Char('x') + QString::number(height) + QLatin1Char('_') +
           QString::number(formatIndex);
}

// One resolution that a capture device offers, with the format chosen for it.
// Equality and hash take all three fields.
struct ResolutionOption {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int formatIndex = 0;  // position of the chosen format in the device's format list

    QString id() const { return formatResolutionKey(width, height, formatIndex); }

    friend bool operator==(const ResolutionOption&, const ResolutionOption&) = default;
};

inline size_t qHash(const ResolutionOption& option, size_t seed = 0) {
    return qHashMulti(seed, option.width, option.height, option.formatIndex);
}

}  // namespace framewell
