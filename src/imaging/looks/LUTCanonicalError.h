#pragma once

#include <QtGlobal>

namespace framewell {

// Why canonical look data was refused. It carries no text: callers turn any
// refusal into their own status. Two errors are equal when case and payload
// are; only the version and dimension cases have a payload (the field read).
struct LUTCanonicalError {
    enum class Case {
        unsupportedVersion,
        unsupportedDimension,
        truncated,
        invalidMagic,
        invalidLength,
        invalidDomain,
        nonFiniteValue,
        valueOutOfRange,
    };

    Case kind = Case::truncated;
    quint16 payload = 0;

    static constexpr LUTCanonicalError unsupportedVersion(quint16 version) {
        return {Case::unsupportedVersion, version};
    }
    static constexpr LUTCanonicalError unsupportedDimension(quint16 dimension) {
        return {Case::unsupportedDimension, dimension};
    }
    static constexpr LUTCanonicalError of(Case kind) { return {kind, 0}; }

    bool operator==(const LUTCanonicalError&) const = default;
};

}  // namespace framewell
