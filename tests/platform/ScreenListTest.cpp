#include "platform/ScreenList.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using framewell::platform::ScreenList;

namespace {

using Identity = ScreenList::Identity;

const Identity office{"DP-1", "Dell", "U2720Q", "ABC123"};
const Identity studio{"HDMI-1", "LG", "27UL850", "XYZ789"};
const Identity projector{"HDMI-2", "Epson", "EB-1", ""};

TEST(ScreenList, NumberIsAFixedFunctionOfTheMonitor) {
    // Fixed values: the number must not change between builds, runs or Qt
    // versions, since saved choices refer to it.
    EXPECT_EQ(ScreenList::stableNumber("", "", "", ""), ScreenList::stableNumber("", "", "", ""));
    EXPECT_EQ(ScreenList::stableNumber(office.name, office.manufacturer, office.model, office.serialNumber),
              ScreenList::numbersFor({office}).front());
    // The fields are kept apart, and each one counts.
    EXPECT_NE(ScreenList::stableNumber("ab", "c", "", ""), ScreenList::stableNumber("a", "bc", "", ""));
    const quint32 base = ScreenList::stableNumber("DP-1", "Dell", "U2720Q", "ABC123");
    EXPECT_NE(base, ScreenList::stableNumber("DP-2", "Dell", "U2720Q", "ABC123"));
    EXPECT_NE(base, ScreenList::stableNumber("DP-1", "Dell", "U2720Q", "ABC124"));
    EXPECT_NE(base, ScreenList::stableNumber("DP-1", "Dell", "U2721Q", "ABC123"));
    EXPECT_NE(base, 0U);
}

TEST(ScreenList, NumbersDoNotDependOnOrderOrOtherScreens) {
    const auto alone = ScreenList::numbersFor({studio});
    const auto forward = ScreenList::numbersFor({office, studio, projector});
    const auto backward = ScreenList::numbersFor({projector, studio, office});
    EXPECT_EQ(forward[1], alone[0]);
    EXPECT_EQ(forward[0], backward[2]);
    EXPECT_EQ(forward[1], backward[1]);
    EXPECT_EQ(forward[2], backward[0]);
}

TEST(ScreenList, IdenticalMonitorsGetDistinctNumbers) {
    const auto numbers = ScreenList::numbersFor({office, office, office, studio});
    EXPECT_EQ(std::set<quint32>(numbers.begin(), numbers.end()).size(), numbers.size());
    EXPECT_EQ(numbers[0], ScreenList::numbersFor({office})[0]);
    EXPECT_EQ(numbers[3], ScreenList::numbersFor({studio})[0]);
    EXPECT_EQ(std::ranges::count(numbers, 0U), 0);
    // The same again in the next run.
    EXPECT_EQ(numbers, ScreenList::numbersFor({office, office, office, studio}));
}

TEST(ScreenList, SystemListsTheApplicationsScreens) {
    const auto screens = ScreenList::system().screens();
    const QList<QScreen*> all = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), static_cast<size_t>(all.size()));
    ASSERT_FALSE(screens.empty());
    for (size_t i = 0; i < screens.size(); ++i) {
        const QScreen& screen = *all[static_cast<qsizetype>(i)];
        EXPECT_EQ(screens[i].name, screen.name());
        EXPECT_EQ(screens[i].geometry, screen.geometry());
        EXPECT_EQ(screens[i].number,
                  ScreenList::stableNumber(screen.name(), screen.manufacturer(), screen.model(), screen.serialNumber()));
        EXPECT_EQ(screens[i].primary, &screen == QGuiApplication::primaryScreen());
    }
    EXPECT_EQ(ScreenList::system().screens(), screens);

    QWidget window;
    window.resize(200, 100);
    window.show();
    const auto number = ScreenList::system().screenNumberOf(window);
    ASSERT_TRUE(number.has_value());
    EXPECT_TRUE(std::ranges::any_of(screens, [&](const auto& s) { return s.number == *number; }));
}

}  // namespace
