// Canonical look data from a catalog object, a studio preset or a look file:
// a refusal is an error whose payload only the version and dimension cases
// carry; an accepted value keeps every invariant the renderers rely on and
// writes back the very bytes it was read from.

#include "FuzzInput.h"

#include "imaging/looks/LUTCanonical.h"

#include <cmath>

using framewell::LUTCanonical;
using framewell::LUTCanonicalError;

namespace {

bool componentsSafe(const LUTCanonical::Color& c) {
    for (const float v : {c.red, c.green, c.blue}) {
        if (!std::isfinite(v) || std::fabs(v) > LUTCanonical::largestMagnitude)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks whether the look is read under an id that asks
    // for skin smoothing.
    const auto input = fuzz::select(data, size, 2);
    const std::optional<QStringView> lookID =
        input.choice == 1 ? std::optional<QStringView>(u"live.beauty-soft") : std::nullopt;
    const auto decoded = LUTCanonical::decode(input.rest, lookID);
    if (!decoded) {
        const LUTCanonicalError error = decoded.error();
        const bool carriesField = error.kind == LUTCanonicalError::Case::unsupportedVersion ||
                                  error.kind == LUTCanonicalError::Case::unsupportedDimension;
        fuzz::require(carriesField || error.payload == 0, "only version and dimension errors carry a payload");
        fuzz::require((input.rest.size() < LUTCanonical::headerLength) ==
                          (error.kind == LUTCanonicalError::Case::truncated),
                      "short input, and only short input, is truncated");
        return 0;
    }
    const LUTCanonical& look = *decoded;
    fuzz::require(LUTCanonical::isSupportedDimension(look.dimension()), "an accepted size is supported");
    const auto n = static_cast<std::size_t>(look.dimension());
    fuzz::require(look.values().size() == n * n * n, "an accepted table has N^3 entries");
    fuzz::require(componentsSafe(look.domainMinimum()) && componentsSafe(look.domainMaximum()),
                  "an accepted domain is finite and in range");
    fuzz::require(LUTCanonical::hasUsableSpan(look.domainMinimum(), look.domainMaximum()),
                  "an accepted domain has a usable span");
    for (const auto& color : look.values())
        fuzz::require(componentsSafe(color), "accepted entries are finite and in range");
    fuzz::require(look.encoded() == input.rest, "an accepted value writes back its own bytes");
    const auto again = LUTCanonical::decode(look.encoded(), lookID);
    fuzz::require(again.has_value() && *again == look, "the written form reads back as an equal value");
    fuzz::require(look.colorCubeData().size() == static_cast<qsizetype>(n * n * n * 16),
                  "the colour cube holds four floats per entry");
    return 0;
}
