#pragma once

#include "platform/ScreenList.h"

namespace framewell::platform {

// Displays the test lays out; every window lies on `windowScreen`.
class FakeScreenList final : public ScreenList {
public:
    std::vector<DisplayScreen> screens() const override { return displays; }
    std::optional<quint32> screenNumberOf(const QWidget&) const override { return windowScreen; }

    std::vector<DisplayScreen> displays;
    std::optional<quint32> windowScreen;
};

}  // namespace framewell::platform
