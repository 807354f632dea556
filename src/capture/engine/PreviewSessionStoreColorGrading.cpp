// The user's colour grading on the capture engine: kept, persisted, and
// mirrored on the live preview as one look. Edits are coalesced: each
// request cancels the pending one, the bake runs off the main thread, and a
// result is applied only while its generation is still the newest.

#include "capture/engine/PreviewSessionStore.h"

#include "capture/preview/LUTPreviewHubPort.h"
#include "imaging/looks/LUTOutputSnapshotStore.h"
#include "platform/MainThread.h"

#include <QPointer>

#include <memory>
#include <utility>

namespace framewell {

namespace {

// Points per axis of the baked preview table.
constexpr int previewLUTDimension = 17;
// The pause after an edit before the preview follows it.
constexpr double proColorSyncDebounceSeconds = 0.04;

}  // namespace

void PreviewSessionStore::setProColorGrading(MacProColorGradingState state) {
    platform::assertMainThread();
    publish(proColorGrading_, std::move(state));
    proColorGrading_.save(defaults_);
    scheduleProColorPreviewSync(false);
}

void PreviewSessionStore::setProColorHoldOriginal(bool hold) {
    platform::assertMainThread();
    publish(proColorHoldOriginal_, hold);
    scheduleProColorPreviewSync(true);
}

void PreviewSessionStore::scheduleProColorPreviewSync(bool immediate) {
    platform::assertMainThread();
    proColorSyncWorkItem_.cancel();
    proColorSyncDelay_.cancel();
    proColorSyncDelay_ = {};
    const std::uint64_t generation = ++proColorSyncGeneration_;
    // The inputs as they are now; a later change schedules its own update.
    ProColorSyncInputs inputs{proColorGrading_.sanitized(), proColorHoldOriginal_,
                              LUTOutputSnapshotStore::shared().selection()};
    proColorSyncWorkItem_ = platform::WorkItem::create();
    if (immediate) {
        dispatchProColorPreviewSync(generation, proColorSyncWorkItem_, std::move(inputs));
        return;
    }
    proColorSyncDelay_ = postAfter(proColorSyncDebounceSeconds, [this, generation, item = proColorSyncWorkItem_,
                                                                 inputs = std::move(inputs)]() mutable {
        dispatchProColorPreviewSync(generation, item, std::move(inputs));
    });
}

// Main thread: hands the update to the bake queue; only the main thread
// looks at the engine again, and only while it exists.
void PreviewSessionStore::dispatchProColorPreviewSync(std::uint64_t generation, platform::WorkItem item,
                                                      ProColorSyncInputs inputs) {
    if (item.isCancelled()) {
        return;
    }
    platform::Scheduler* scheduler = &mainScheduler_;
    QPointer<PreviewSessionStore> weakSelf(this);
    proColorBakeQueue_->async([scheduler, weakSelf, generation, item = std::move(item), inputs = std::move(inputs),
                               baker = proColorBaker_]() mutable {
        if (item.isCancelled()) {
            return;
        }
        ProColorPreviewResult result = computeProColorPreview(inputs, baker);
        scheduler->post([weakSelf = std::move(weakSelf), generation, result = std::move(result)] {
            if (PreviewSessionStore* store = weakSelf.data()) {
                store->applyProColorPreviewResult(generation, result);
            }
        });
    });
}

PreviewSessionStore::ProColorPreviewResult PreviewSessionStore::computeProColorPreview(
    const ProColorSyncInputs& inputs, const ProColorBaker& baker) {
    const MacProColorGradingState& state = inputs.state;
    const bool holdOriginal = inputs.holdOriginal;
    const std::optional<LUTOutputSelection>& selection = inputs.selection;
    ProColorPreviewResult result;
    if (holdOriginal) {
        result.kind = ProColorPreviewResult::Kind::clear;
        return result;
    }
    if (state.isIdentity()) {
        if (!selection) {
            result.kind = ProColorPreviewResult::Kind::clear;
            return result;
        }
        result.kind = ProColorPreviewResult::Kind::setLook;
        result.look = selection->canonical;
        result.strength = selection->strength;
        return result;
    }
    std::optional<LUTCanonical> baked = baker ? baker(state, selection, previewLUTDimension) : std::nullopt;
    if (!baked) {
        // Nothing to show for this grading: the preview keeps its look.
        return result;
    }
    result.kind = ProColorPreviewResult::Kind::setLook;
    result.look = std::move(baked);
    result.strength = selection ? selection->strength : 1.0F;
    return result;
}

void PreviewSessionStore::applyProColorPreviewResult(std::uint64_t generation, const ProColorPreviewResult& result) {
    if (generation != proColorSyncGeneration_) {
        return;  // a newer update is on its way
    }
    // No hub installed (a process without a preview): nothing to follow.
    LUTPreviewHubPort* hub = LUTPreviewHubPort::installed();
    if (hub == nullptr) {
        return;
    }
    switch (result.kind) {
    case ProColorPreviewResult::Kind::clear:
        hub->clearLUT();
        return;
    case ProColorPreviewResult::Kind::setLook:
        if (result.look) {
            hub->setLUT(*result.look, result.strength);
        }
        return;
    case ProColorPreviewResult::Kind::unchanged:
        return;
    }
}

}  // namespace framewell
