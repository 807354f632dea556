#pragma once

namespace framewell {

struct V21ConnectionSnapshot;

// The enhancement controller as the main window reaches it. An adapter over
// the controller implements it once the enhancement area exists.
class EnhancementHost {
public:
    virtual ~EnhancementHost() = default;
    // Replaces the controller's connection snapshot (the controller ignores
    // a record equal to its current one).
    virtual void publishConnectionSnapshot(const V21ConnectionSnapshot& snapshot) = 0;
};

}  // namespace framewell
