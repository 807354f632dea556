#include "platform/ApplicationStyle.h"

#include <QApplication>
#include <QCoreApplication>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

using framewell::platform::ApplicationStyle;
using Scheme = ApplicationStyle::Scheme;

namespace {

QColor windowColour(const QPalette& palette) { return palette.color(QPalette::Active, QPalette::Window); }

// Widgets take a new application palette from a posted change event.
void deliverPaletteChanges() { QCoreApplication::sendPostedEvents(nullptr, 0); }

TEST(ApplicationStyle, SystemBringsBackTheStartLookOnEveryWindow) {
    ApplicationStyle& style = ApplicationStyle::system();  // remembers the look of now
    const QString startStyle = QApplication::style()->name();
    const QColor startWindow = windowColour(QApplication::palette());
    QWidget first;
    QWidget second;
    first.show();
    second.show();

    style.apply(Scheme::dark);
    deliverPaletteChanges();
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(windowColour(QApplication::palette()), windowColour(ApplicationStyle::darkPalette()));
    EXPECT_LT(windowColour(first.palette()).lightness(), 128);
    EXPECT_EQ(windowColour(second.palette()), windowColour(ApplicationStyle::darkPalette()));

    style.apply(Scheme::light);
    deliverPaletteChanges();
    EXPECT_GT(windowColour(first.palette()).lightness(), 128);

    style.apply(Scheme::dark);
    style.apply(Scheme::system);
    deliverPaletteChanges();
    EXPECT_EQ(QApplication::style()->name(), startStyle);
    EXPECT_EQ(windowColour(QApplication::palette()), startWindow);
    EXPECT_EQ(windowColour(first.palette()), startWindow);
    EXPECT_EQ(windowColour(second.palette()), startWindow);
    // A window opened afterwards starts with the start look too.
    QWidget third;
    third.show();
    EXPECT_EQ(windowColour(third.palette()), startWindow);
}

TEST(ApplicationStyle, DarkAndLightPalettesKeepTextReadable) {
    for (const QPalette& palette : {ApplicationStyle::darkPalette(), ApplicationStyle::lightPalette()}) {
        const int window = palette.color(QPalette::Window).lightness();
        const int text = palette.color(QPalette::WindowText).lightness();
        const int base = palette.color(QPalette::Base).lightness();
        const int baseText = palette.color(QPalette::Text).lightness();
        EXPECT_GT(std::abs(window - text), 100);
        EXPECT_GT(std::abs(base - baseText), 100);
    }
    EXPECT_LT(windowColour(ApplicationStyle::darkPalette()).lightness(), 128);
    EXPECT_GT(windowColour(ApplicationStyle::lightPalette()).lightness(), 128);
}

}  // namespace
