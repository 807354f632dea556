#pragma once

#include "platform/ApplicationStyle.h"

#include <vector>

namespace framewell::platform {

// Keeps the schemes it was asked to apply, in order.
class FakeApplicationStyle final : public ApplicationStyle {
public:
    void apply(Scheme scheme) override { applied.push_back(scheme); }

    std::vector<Scheme> applied;
};

}  // namespace framewell::platform
