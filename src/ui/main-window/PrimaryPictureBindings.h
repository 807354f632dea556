#pragma once

#include <functional>
#include <optional>

namespace framewell {

class MainWindowSettings;

// Brightness, contrast and saturation of the director's primary layer.
// Stand-in for the scene model's record until that area exists.
struct StudioMacPrimaryAdjustments {
    double brightness = 0;
    double contrast = 1;
    double saturation = 1;
    friend bool operator==(const StudioMacPrimaryAdjustments&, const StudioMacPrimaryAdjustments&) = default;
};

// The director's primary layer as the picture controls reach it. An adapter
// over the studio controller implements it once the scene model exists.
class PrimaryLayerPort {
public:
    virtual ~PrimaryLayerPort() = default;
    virtual bool isDirectorWorkspace() const = 0;
    // The primary layer's adjustments; none when the layer is missing or has none.
    virtual std::optional<StudioMacPrimaryAdjustments> primaryAdjustments() const = 0;
    virtual void setPrimaryAdjustments(const StudioMacPrimaryAdjustments& adjustments) = 0;
    // False when the layer is missing.
    virtual bool isPrimaryMirrored() const = 0;
    // Marks the mirroring as the user's explicit choice.
    virtual void setPrimaryMirrored(bool mirrored) = 0;
};

template <typename T>
struct ValueBinding {
    std::function<T()> get;
    std::function<void(T)> set;
};

// Two-way bindings of the picture controls that choose, on every read and
// write, between the single workspace's own values and the director's
// primary layer. The port and settings are borrowed by the bindings.
class PrimaryPictureBindings {
public:
    using Member = double StudioMacPrimaryAdjustments::*;

    // In the director: the primary layer's value (defaults when it has none);
    // a write stores all three values. Elsewhere: `fallback`.
    static ValueBinding<double> adjustment(PrimaryLayerPort& port, Member member, ValueBinding<double> fallback);
    // In the director: the primary layer's mirroring; elsewhere the stored
    // "isMirrorEnabled" setting.
    static ValueBinding<bool> mirror(PrimaryLayerPort& port, MainWindowSettings& settings);
};

}  // namespace framewell
