#pragma once

#include <utility>

namespace framewell {

// Assigns `value` to a published field; true when the value changed, so the
// owner tells its observers once, and only then.
template <typename T>
bool assignPublished(T& field, T value) {
    if (field == value) {
        return false;
    }
    field = std::move(value);
    return true;
}

}  // namespace framewell
