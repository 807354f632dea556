#pragma once

#include <memory>

namespace framewell {

class ExternalVideoRenderer;

// What the engine needs of a preview view of the single-source workspace:
// which of its two layers shows (the capture preview or the phone and link
// renderer) and whether it is on screen as an active presentation. The
// preview widgets implement it; the engine holds views weakly.
class PreviewNSView {
public:
    virtual ~PreviewNSView() = default;

    // Shows the external renderer's layer and hides the capture preview
    // (true), or the reverse (false).
    virtual void setExternalRendererVisible(bool visible) = 0;
    virtual bool isActivePresentation() const = 0;
    // The view's renderer for external frames; null when it has none.
    virtual std::shared_ptr<ExternalVideoRenderer> externalRenderer() const = 0;
};

}  // namespace framewell
