#pragma once

#include "capture/engine/LUTPreviewHub.h"
#include "imaging/enhancement/SpatialPreviewBypass.h"

#include <QObject>

#include <optional>

namespace framewell {

// The shared enhancement controller as the preview and the single-source
// outputs see it: the committed profile, the renderer status and whether the
// virtual camera takes the enhanced picture. Main thread.
//
// Stand-in until the enhancement engine is built: it keeps the published
// state and mirrors the master switch into enhancementEnabledFlag(); it does
// not persist anything and runs no renderer.
class V21VideoEnhancementController : public QObject {
    Q_OBJECT
public:
    enum class QuickScenario { handheldSplit, smooth60, minimapGuard, darkHdrClean };

    struct Status {
        enum class Kind { bypass, off, starting, active, comparing };
        Kind kind = Kind::off;
        std::optional<SpatialPreviewBypass> bypassReason;  // with `bypass` only

        static Status bypass(SpatialPreviewBypass reason) { return {Kind::bypass, reason}; }
        friend bool operator==(const Status&, const Status&) = default;
    };

    explicit V21VideoEnhancementController(QObject* parent = nullptr);
    static V21VideoEnhancementController& shared();

    const EnhancementProfile& profile() const { return profile_; }
    const Status& status() const { return status_; }
    bool virtualCameraEnhancementEnabled() const { return virtualCameraEnhancementEnabled_; }
    void setVirtualCameraEnhancementEnabled(bool enabled);

    // Switches the enhancement master switch; the process-wide flag follows.
    void setMasterEnabled(bool enabled);
    // Takes a renderer's status while the enhancement switch is on: at once
    // on the main thread, else queued to it. Any thread.
    void postRendererStatus(const Status& status);

signals:
    void profileChanged();
    void statusChanged();
    void virtualCameraEnhancementEnabledChanged(bool enabled);

private:
    void setStatus(const Status& status);

    EnhancementProfile profile_;
    Status status_;
    bool virtualCameraEnhancementEnabled_ = false;
};

}  // namespace framewell
