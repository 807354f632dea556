#include "ui/main-window/SingleSourceSidebarPresentation.h"

#include "ui/main-window/MainWindowFacts.h"

namespace framewell {

SingleSourceSidebarPresentation::Source SingleSourceSidebarPresentation::decide(const MainWindowFacts& facts) {
    using Kind = Source::Kind;
    if (facts.studio.singlePresentedLinkID) {
        return {Kind::retainedLink, *facts.studio.singlePresentedLinkID, std::nullopt};
    }
    if (facts.phone.confirmedPrimarySourceIdentity && facts.phone.activeTransport &&
        !facts.phone.isPresentationSuspended) {
        return {Kind::primaryPhone, {}, std::nullopt};
    }
    if (facts.engine.isExternalVideoSourceActive) {
        return {Kind::heldExternal, {}, facts.engine.confirmedPrimarySource};
    }
    if (facts.selectedDevice()) {
        return {Kind::nativeDevice, {}, std::nullopt};
    }
    return {};
}

}  // namespace framewell
