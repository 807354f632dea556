#pragma once

#include <QString>

#include <expected>
#include <memory>

namespace framewell {

namespace platform {
class PixelBuffer;
}

// One LUT look, ready to be baked into frames. Immutable once built, so
// several threads may apply it at once.
class OutputLookEffect {
public:
    virtual ~OutputLookEffect() = default;

    // Applies the look to an NV12 frame in place, mixed with the original
    // picture by `strength` (0...1; 1 is the full look). False when the
    // frame cannot take the look (e.g. not NV12); the frame may then be
    // partly changed and must not be used.
    virtual bool apply(platform::PixelBuffer& frame, float strength) const = 0;
};

// Builds looks for finished output files from the canonical identity of a
// LUT. Thread-safe.
class OutputLookRenderer {
public:
    virtual ~OutputLookRenderer() = default;

    // The look of `canonical`, or why it cannot be built (missing or
    // malformed LUT). Every call builds afresh; callers keep what they build
    // (see OutputLookEffectCache).
    virtual std::expected<std::shared_ptr<const OutputLookEffect>, QString> makeEffect(
        const QString& canonical) const = 0;
};

}  // namespace framewell
