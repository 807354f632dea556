#pragma once

#include "platform/display/SampleBufferDisplayLayer.h"

#include <QSize>

#include <memory>

namespace framewell {

// A preview renderer that presents into a display layer of its own; the
// preview view shows that layer as the renderer's layer. A renderer without
// it gets an empty layer.
class PreviewRendererSurface {
public:
    virtual ~PreviewRendererSurface() = default;
    virtual std::shared_ptr<platform::SampleBufferDisplayLayer> displayLayer() const = 0;
    // The view's size in device pixels, on every resize and when the layer
    // is installed; a renderer that draws at its source's size ignores it.
    virtual void setDrawableSize(QSize /*pixels*/) {}
};

}  // namespace framewell
