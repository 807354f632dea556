#pragma once

#include <functional>
#include <utility>

namespace framewell {

// Calls an optional port (a std::function that may be empty); an empty one
// does nothing.
template <typename Port, typename... Args>
void callPort(const Port& port, Args&&... args) {
    if (port) {
        port(std::forward<Args>(args)...);
    }
}

// Asks an optional port; an empty one answers `fallback`.
template <typename T>
T askPort(const std::function<T()>& port, T fallback = {}) {
    return port ? port() : fallback;
}

}  // namespace framewell
