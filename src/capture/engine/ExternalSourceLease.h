#pragma once

#include <QHashFunctions>
#include <QUuid>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace framewell {

// The right of one phone or link session to feed frames into the capture
// engine: a frame whose lease is not the active one is dropped.
struct ExternalSourceLease {
    QUuid owner;
    std::uint64_t generation = 0;

    friend bool operator==(const ExternalSourceLease&, const ExternalSourceLease&) = default;
};

inline size_t qHash(const ExternalSourceLease& lease, size_t seed = 0) noexcept {
    return qHashMulti(seed, lease.owner, lease.generation);
}

}  // namespace framewell

template <>
struct std::hash<framewell::ExternalSourceLease> {
    std::size_t operator()(const framewell::ExternalSourceLease& lease) const noexcept {
        return framewell::qHash(lease);
    }
};
