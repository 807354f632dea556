#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace fuzz {

using Entry = int (*)(const uint8_t*, size_t);

struct RegisteredTarget {
    const char* name;
    Entry entry;
};

const std::vector<RegisteredTarget>& registeredTargets();

// Names the target in test output.
inline void PrintTo(const RegisteredTarget& target, std::ostream* out) { *out << target.name; }

} // namespace fuzz
