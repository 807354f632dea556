#pragma once

#include "imaging/looks/LUTCanonical.h"
#include "imaging/looks/LUTCubeParser.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

namespace framewell::test {

// A look of `n`³ entries over the domain `minimum`..`maximum`, entry
// (r, g, b) = `value`(lattice position in 0..1), decoded under `lookID`
// (which sets its skin-smoothing amount).
inline LUTCanonical canonicalLook(int n, const std::function<LUTCanonical::Color(float, float, float)>& value,
                                  std::optional<QStringView> lookID = std::nullopt,
                                  LUTCanonical::Color minimum = {0, 0, 0}, LUTCanonical::Color maximum = {1, 1, 1}) {
    QByteArray bytes = LUTCanonical::encodedHeader(quint16(n), minimum, maximum);
    const float last = float(n - 1);
    for (int b = 0; b < n; ++b) {
        for (int g = 0; g < n; ++g) {
            for (int r = 0; r < n; ++r) {
                LUTCanonical::appendEntry(bytes, value(float(r) / last, float(g) / last, float(b) / last));
            }
        }
    }
    auto decoded = LUTCanonical::decode(bytes, lookID);
    if (!decoded) {
        ADD_FAILURE() << "look of size " << n << " refused";
        std::abort();
    }
    return *decoded;
}

// A small look told apart from others by `lift`, added to red.
inline LUTCanonical liftedLook(float lift) {
    return canonicalLook(16, [lift](float r, float g, float b) { return LUTCanonical::Color{r + lift, g, b}; });
}

// The look of a .cube file's text, or none when the parser refuses it.
inline std::optional<LUTCanonical> cubeLook(const QByteArray& text) {
    const auto payload = LUTCubeParser::parse(text);
    if (!payload) {
        return std::nullopt;
    }
    auto decoded = LUTCanonical::decode(payload->canonicalData);
    return decoded ? std::optional<LUTCanonical>(*decoded) : std::nullopt;
}

}  // namespace framewell::test
