#pragma once

// A smooth curve sampled once per kernel call and read by linear
// interpolation: a band of rows pays a thousand or so evaluations instead
// of several power functions per pixel.
#include <algorithm>

#ifndef RAVIK_KERNEL_ISA
#error "kernel sources are compiled with RAVIK_KERNEL_ISA set"
#endif

namespace framewell::platform::compute::RAVIK_KERNEL_ISA {

template <int Steps>
struct CurveTable {
    float range = 1.0f;
    float stepsPerUnit = float(Steps);
    float value[Steps + 1];

    // Samples `curve` at Steps even intervals of 0..range.
    template <typename Curve>
    void fill(float rangeEnd, Curve curve) {
        range = rangeEnd;
        stepsPerUnit = float(Steps) / rangeEnd;
        for (int i = 0; i <= Steps; ++i) {
            value[i] = curve(float(i) / stepsPerUnit);
        }
    }

    // The curve at x, which must lie within 0..range.
    float operator()(float x) const {
        const float position = x * stepsPerUnit;
        const int i = std::min(int(position), Steps - 1);
        const float f = position - float(i);
        return value[i] + (value[i + 1] - value[i]) * f;
    }
};

}  // namespace framewell::platform::compute::RAVIK_KERNEL_ISA
