#include "ui/main-window/DetachedPhoneControlPort.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace framewell::test {
namespace {

// The stand-in keeps up with its port: a hook added to the port must be
// answered here too before the application builds.
static_assert(!std::is_abstract_v<DetachedPhoneControlPort>);

// Until the phone controls exist, the window never sees a selected target,
// whatever primary target it handed over.
TEST(DetachedPortsTest, ThePhoneControlStandInSelectsNothing) {
    DetachedPhoneControlPort port;
    StudioMacLinkControlTarget target;
    target.sourceKey = QUuid::createUuid();
    target.deviceID = QStringLiteral("phone");
    target.peer = QStringLiteral("192.0.2.7");
    target.platform = StudioMacLinkControlTarget::Platform::iOS;
    target.live = true;
    target.isRVL2Authenticated = true;
    ASSERT_TRUE(target.isControllable());
    port.updatePrimaryLinkControlTarget(target);
    EXPECT_EQ(port.selectedLinkControlTarget(), std::nullopt);
}

}  // namespace
}  // namespace framewell::test
