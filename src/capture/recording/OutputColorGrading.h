#pragma once

namespace framewell {

// The colour grading a re-export bakes in together with the look: the one in
// force when the export starts. Grading is not offered on this platform yet,
// so every grading is the identity and re-exported frames carry the look
// alone; grading alone never causes a re-export.
class OutputColorGrading {
public:
    // The grading normalised for rendering (non-finite values cleared,
    // ranges clamped).
    OutputColorGrading sanitized() const { return *this; }
    // True when the grading leaves every image unchanged.
    bool isIdentity() const { return true; }
};

}  // namespace framewell
