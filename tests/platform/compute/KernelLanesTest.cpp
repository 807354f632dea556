// The vector sRGB curves the kernels share, built here for the test
// binary's own instruction set (four lanes on the baseline). The row
// helpers the header brings along pass eight-float vectors by value, which
// GCC notes as an ABI change without AVX; the kernels' baseline build turns
// that note off too.
#pragma GCC diagnostic ignored "-Wpsabi"
#define RAVIK_KERNEL_ISA lanes_test
#include "platform/compute/kernels/KernelLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace framewell::platform::compute;
using namespace framewell::platform::compute::lanes_test::lanes;

namespace {

struct Curve {
    const char* name;
    Lanes (*vector)(Lanes);
    float (*scalar)(float);
    float tolerance;
};

}  // namespace

TEST(KernelLanes, SrgbCurvesFollowTheScalarCurvesAcrossTheRange) {
    const Curve curves[] = {
        {"decode", &lanesSrgbToLinear, [](float s) { return kmath::srgbToLinear(s); }, 1.5e-6f},
        {"encode", &lanesLinearToSrgb, [](float l) { return kmath::linearToSrgb(l); }, 1e-6f},
    };
    constexpr int steps = 1 << 16;
    for (const Curve& c : curves) {
        SCOPED_TRACE(c.name);
        float worst = 0.0f;
        float worstAt = 0.0f;
        for (int i = 0; i <= steps; i += kLanes) {
            Lanes in;
            for (int k = 0; k < kLanes; ++k) {
                // Every 16-bit step of 0..1 and both ends exactly.
                in[k] = float(std::min(i + k, steps)) / float(steps);
            }
            const Lanes out = c.vector(in);
            for (int k = 0; k < kLanes; ++k) {
                ASSERT_GE(out[k], 0.0f) << in[k];
                ASSERT_LE(out[k], 1.0f) << in[k];
                const float error = std::fabs(out[k] - c.scalar(in[k]));
                if (error > worst) {
                    worst = error;
                    worstAt = in[k];
                }
            }
        }
        EXPECT_LE(worst, c.tolerance) << "at " << worstAt;
        // The ends of the range map onto themselves.
        const Lanes ends = c.vector(Lanes{} + 1.0f);
        EXPECT_NEAR(ends[0], 1.0f, c.tolerance);
        EXPECT_EQ(c.vector(Lanes{})[0], 0.0f);
    }
}
