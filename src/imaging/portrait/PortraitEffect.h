#pragma once

#include "imaging/enhancement/EnhancementImage.h"
#include "imaging/enhancement/EnhancementImageEncoder.h"

#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace framewell {

// A portrait effect as the director's portrait runtime sees it: made by
// name from PortraitEffectRegistry, switched with setEnabled and handed one
// request per layer frame. The request is read by key ("image", "enabled",
// the five strengths, "sourceID", "epoch"), so the runtime and the effect
// share only the key names. process may be called from any thread.
class PortraitEffect {
public:
    virtual ~PortraitEffect() = default;

    // A boolean (any number: non-zero is on).
    virtual void setEnabled(const QVariant& enabled) = 0;
    // The retouched picture, its passes recorded into `encoder`; the input
    // itself when nothing could be retouched; nothing when the request
    // cannot be read or portrait is off.
    virtual std::optional<EnhancementImage> process(const EnhancementImageEncoder& encoder,
                                                    const QVariantMap& request) = 0;
};

}  // namespace framewell
