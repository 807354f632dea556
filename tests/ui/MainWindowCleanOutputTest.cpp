// The clean external output window: on which display it opens, and that
// at most one is open.
#include "platform/FakeScreenList.h"
#include "ui/main-window/MainWindowCleanOutput.h"

#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace framewell::test {
namespace {

class MainWindowCleanOutputTest : public ::testing::Test {
protected:
    MainWindowCleanOutputTest() {
        screens.displays = {
            {11, QStringLiteral("eDP-1"), QRect(0, 0, 1600, 1000), QRect(0, 0, 1600, 960), true},
            {22, QStringLiteral("HDMI-1"), QRect(1600, 0, 1280, 720), QRect(1600, 0, 1280, 720), false},
        };
        screens.windowScreen = 11;
    }

    platform::FakeScreenList screens;
    int pictures = 0;
    MainWindowCleanOutput output{screens, [this](QWidget* parent) {
                                     ++pictures;
                                     auto* picture = new QWidget(parent);
                                     picture->setObjectName(QStringLiteral("picture"));
                                     return picture;
                                 }};
    QWidget control;
};

TEST_F(MainWindowCleanOutputTest, OpensOnlyOnAnotherAttachedDisplay) {
    struct Case {
        const char* name;
        std::optional<quint32> requested;
        std::optional<quint32> shownOn;
    };
    const Case cases[] = {
        {"none", std::nullopt, std::nullopt},
        {"the main window's own display", 11, std::nullopt},
        {"a display that is not attached", 33, std::nullopt},
        {"the other display", 22, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        output.show(c.requested, &control);
        EXPECT_EQ(output.screenNumber(), c.shownOn);
        ASSERT_EQ(output.window() != nullptr, c.shownOn.has_value());
        if (c.shownOn) {
            const QWidget& window = *output.window();
            EXPECT_EQ(window.geometry(), QRect(1600, 0, 1280, 720));
            EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
            EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::black));
            EXPECT_TRUE(window.isVisible());
            EXPECT_NE(window.findChild<QWidget*>(QStringLiteral("picture")), nullptr);
        }
    }
}

TEST_F(MainWindowCleanOutputTest, ShowingAgainReplacesTheWindowAndCloseForgetsIt) {
    output.show(22, &control);
    const QPointer<QWidget> first = output.window();
    ASSERT_FALSE(first.isNull());
    output.show(22, &control);
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(output.window(), nullptr);
    EXPECT_EQ(pictures, 2);
    // Once the main window moved there, the display is its own.
    screens.windowScreen = 22;
    output.show(22, &control);
    EXPECT_EQ(output.window(), nullptr);
    output.show(11, &control);
    ASSERT_NE(output.window(), nullptr);
    output.close();
    EXPECT_EQ(output.window(), nullptr);
    EXPECT_EQ(output.screenNumber(), std::nullopt);
}

}  // namespace
}  // namespace framewell::test
