#include "app/SharedPalette.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace framewell;

namespace {

QPalette paletteWithWindow(QColor window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, QColor(250, 250, 250));
    palette.setColor(QPalette::Button, QColor(236, 236, 236));
    palette.setColor(QPalette::Mid, QColor(0, 0, 200));
    return palette;
}

}  // namespace

TEST(SharedPalette, AdaptiveColoursPickTheVariantOfTheAppearance) {
    struct Case {
        Appearance appearance;
        QColor red;
        QColor onOrange;
    };
    const QColor white(255, 255, 255);
    const QColor brown(50, 18, 0);
    const Case cases[] = {
        {Appearance::light, QColor(179, 38, 30), white},
        {Appearance::dark, QColor(255, 180, 171), brown},
        {Appearance::highContrastLight, QColor(128, 0, 12), white},
        {Appearance::highContrastDark, QColor(255, 218, 214), brown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SharedPalette::adaptiveRed().resolve(c.appearance), c.red);
        EXPECT_EQ(SharedPalette::onAdaptiveOrange().resolve(c.appearance), c.onOrange);
    }
    // A value outside the four names falls back to the light variant.
    EXPECT_EQ(SharedPalette::adaptiveRed().resolve(static_cast<Appearance>(42)), QColor(179, 38, 30));
}

TEST(SharedPalette, AppearanceFollowsThePaletteAndHighContrast) {
    EXPECT_EQ(appearanceFor(paletteWithWindow(QColor(236, 236, 236)), false), Appearance::light);
    EXPECT_EQ(appearanceFor(paletteWithWindow(QColor(30, 30, 30)), false), Appearance::dark);
    EXPECT_EQ(appearanceFor(paletteWithWindow(QColor(236, 236, 236)), true), Appearance::highContrastLight);
    EXPECT_EQ(appearanceFor(paletteWithWindow(QColor(30, 30, 30)), true), Appearance::highContrastDark);
}

TEST(SharedPalette, FixedColoursHaveTheirValues) {
    EXPECT_EQ(SharedPalette::red(), QColor(255, 59, 48));
    EXPECT_EQ(SharedPalette::orange().red(), 255);
    EXPECT_EQ(SharedPalette::orange().green(), 107);  // 0.4196
    EXPECT_EQ(SharedPalette::glassFill().rgb(), QColor(18, 18, 24).rgb());
    EXPECT_NEAR(SharedPalette::glassFill().alphaF(), 0.97, 0.005);
    EXPECT_NEAR(SharedPalette::glassEdge().alphaF(), 0.07, 0.005);
    const QPalette palette = paletteWithWindow(Qt::white);
    EXPECT_NEAR(SharedPalette::softSeparator(palette).alphaF(), 0.82, 0.005);
    EXPECT_EQ(SharedPalette::softSeparator(palette).rgb(), SharedPalette::separator(palette).rgb());
}

TEST(RavikAdaptivePanel, LookDependsOnElevationAndShadow) {
    QPalette palette = paletteWithWindow(Qt::white);
    palette.setColor(QPalette::Base, QColor(1, 2, 3));
    palette.setColor(QPalette::Button, QColor(4, 5, 6));
    const auto flat = RavikAdaptivePanelModifier{12, false, false}.look(palette);
    // The flat panel sits on the controls' surface, the raised one on the
    // text surface: two different fills.
    EXPECT_EQ(flat.fill, QColor(4, 5, 6));
    EXPECT_EQ(flat.shadowColor.alpha(), 0);
    EXPECT_EQ(flat.borderWidth, 1);
    const auto raised = RavikAdaptivePanelModifier{12, true, true}.look(palette);
    EXPECT_EQ(raised.fill, QColor(1, 2, 3));
    EXPECT_NE(raised.fill, flat.fill);
    EXPECT_NEAR(raised.shadowColor.alphaF(), 0.055, 0.005);
    EXPECT_EQ(raised.shadowRadius, 3);
    EXPECT_EQ(raised.shadowOffset, QPointF(0, 1));
}

TEST(RavikAdaptivePanel, BorderIsDrawnEvenWithoutElevationOrShadow) {
    QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    RavikAdaptivePanelModifier{0, false, false}.paint(painter, QRectF(10, 10, 40, 20),
                                                      paletteWithWindow(Qt::white));
    painter.end();
    // The border runs inside the edge, in the separator's blue; the inside is
    // the flat fill.
    const QColor edge = image.pixelColor(30, 10);
    EXPECT_GT(edge.blue(), 150);
    EXPECT_LT(edge.red(), 100);
    EXPECT_EQ(image.pixelColor(30, 20), QColor(236, 236, 236));
    EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);   // nothing outside
    EXPECT_EQ(image.pixelColor(30, 31).alpha(), 0);  // no shadow below
}
