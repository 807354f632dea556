#include "platform/CursorHider.h"

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using framewell::platform::CursorHider;

namespace {

bool pointerHidden() {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr && cursor->shape() == Qt::BlankCursor;
}

int overrideDepth() {
    // Counts the entries on the application's override stack by popping and
    // pushing them back in their order.
    std::vector<QCursor> popped;
    while (QGuiApplication::overrideCursor() != nullptr) {
        popped.push_back(*QGuiApplication::overrideCursor());
        QGuiApplication::restoreOverrideCursor();
    }
    for (auto it = popped.rbegin(); it != popped.rend(); ++it) {
        QGuiApplication::setOverrideCursor(*it);
    }
    return static_cast<int>(popped.size());
}

struct Step {
    char op;  // 'h' hide, 's' show, 'r' release
    bool hiddenAfter;
};

struct BalanceCase {
    std::string name;
    std::vector<Step> steps;
    friend void PrintTo(const BalanceCase& c, std::ostream* out) { *out << c.name; }
};

class CursorHiderBalance : public ::testing::TestWithParam<BalanceCase> {};

TEST_P(CursorHiderBalance, PointerFollowsTheNesting) {
    ASSERT_EQ(overrideDepth(), 0);
    {
        CursorHider hider;
        for (size_t i = 0; i < GetParam().steps.size(); ++i) {
            const Step& step = GetParam().steps[i];
            switch (step.op) {
            case 'h': hider.hide(); break;
            case 's': hider.show(); break;
            default: hider.release(); break;
            }
            SCOPED_TRACE(i);
            EXPECT_EQ(hider.isHidden(), step.hiddenAfter);
            EXPECT_EQ(pointerHidden(), step.hiddenAfter);
            // Never more than one override entry for one hider.
            EXPECT_EQ(overrideDepth(), step.hiddenAfter ? 1 : 0);
        }
    }
    // Destroying the hider always brings the pointer back.
    EXPECT_EQ(overrideDepth(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, CursorHiderBalance,
    ::testing::Values(BalanceCase{"HideShow", {{'h', true}, {'s', false}}},
                      BalanceCase{"NestedHides", {{'h', true}, {'h', true}, {'s', true}, {'s', false}}},
                      BalanceCase{"ShowWithNothingHidden", {{'s', false}, {'h', true}, {'s', false}, {'s', false}}},
                      BalanceCase{"ReleaseUndoesAllHides", {{'h', true}, {'h', true}, {'h', true}, {'r', false}}},
                      BalanceCase{"HiddenWhenDestroyed", {{'h', true}, {'h', true}}}),
    [](const ::testing::TestParamInfo<BalanceCase>& sequence) { return sequence.param.name; });

TEST(CursorHider, LeavesOthersOverridesInPlace) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    {
        CursorHider hider;
        hider.hide();
        EXPECT_TRUE(pointerHidden());
        hider.show();
        ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        hider.hide();
    }
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
    EXPECT_EQ(overrideDepth(), 0);
}

}  // namespace
