#pragma once

namespace framewell {

// Renders LUT looks into output frames for the finaliser (interface owned by
// the finaliser's work; placeholder until then).
class OutputLookRenderer {
public:
    virtual ~OutputLookRenderer() = default;
};

}  // namespace framewell
