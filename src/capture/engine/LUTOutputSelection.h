#pragma once

#include <QString>

namespace framewell {

// The live look of the output: which LUT and how strongly. A look is applied
// only when the strength is above 0. The LUT is named by its canonical
// identity text (the LUT library's own identity type takes its place once the
// library exists).
struct LUTOutputSelection {
    QString canonical;
    float strength = 0.0F;

    bool appliesLook() const { return !canonical.isEmpty() && strength > 0.0F; }

    friend bool operator==(const LUTOutputSelection&, const LUTOutputSelection&) = default;
};

}  // namespace framewell
