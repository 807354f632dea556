#pragma once

#include "platform/compute/kernels/KernelTexture.h"

#include <array>
#include <cstddef>
#include <cstring>

namespace framewell::platform::compute {

// What one CPU kernel call sees: the bound textures, the parameter record
// copied at encode time and the thread grid. A kernel computes the grid
// rows [rowBegin, rowEnd) and skips threads whose pixel lies outside its
// output, exactly like one thread per pixel would.
struct KernelDispatch {
    std::array<KernelTexture, 3> textures{};
    const std::byte* record = nullptr;
    std::size_t recordSize = 0;
    int gridWidth = 0;
    int gridHeight = 0;

    // The record as its type; a short record reads as zeros past its end.
    template <typename Record>
    RAVIK_PER_ISA Record params() const {
        Record out{};
        std::memset(static_cast<void*>(&out), 0, sizeof out);
        if (record != nullptr) {
            std::memcpy(static_cast<void*>(&out), record, recordSize < sizeof out ? recordSize : sizeof out);
        }
        return out;
    }
};

using KernelFunction = void (*)(const KernelDispatch& dispatch, int rowBegin, int rowEnd);

}  // namespace framewell::platform::compute
