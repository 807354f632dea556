#pragma once

#include "imaging/enhancement/SpatialPreviewBypass.h"

#include <QString>

#include <optional>

namespace framewell {

// What the enhancement chain is doing now, as the renderer, the preview
// surface and the enhancement controller describe it. Two bypass values are
// equal when their reasons are equal.
struct EnhancementRendererStatus {
    enum class Kind { bypass, off, starting, active, comparing };

    Kind kind = Kind::off;
    std::optional<SpatialPreviewBypass> bypassReason;  // with `bypass` only

    static EnhancementRendererStatus bypass(SpatialPreviewBypass reason) { return {Kind::bypass, reason}; }
    static EnhancementRendererStatus off() { return {Kind::off, std::nullopt}; }
    static EnhancementRendererStatus starting() { return {Kind::starting, std::nullopt}; }
    static EnhancementRendererStatus active() { return {Kind::active, std::nullopt}; }
    static EnhancementRendererStatus comparing() { return {Kind::comparing, std::nullopt}; }

    bool isBypass(SpatialPreviewBypass reason) const { return kind == Kind::bypass && bypassReason == reason; }

    // The case name; a bypass adds its reason in parentheses
    // ("bypass(unsupportedDevice)").
    QString description() const;

    friend bool operator==(const EnhancementRendererStatus&, const EnhancementRendererStatus&) = default;
};

}  // namespace framewell
