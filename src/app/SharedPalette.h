#pragma once

#include <QColor>
#include <QPalette>
#include <QPointF>
#include <QRectF>

class QPainter;
class QWidget;

namespace framewell {

// The four appearances the adaptive colours distinguish.
enum class Appearance { light, dark, highContrastLight, highContrastDark };

// The appearance a palette draws in: dark when its window colour is dark,
// high contrast when the desktop asks for it.
Appearance appearanceFor(const QPalette& palette, bool highContrast);
// The appearance of the running desktop: the application palette, with the
// high-contrast variants when the GTK theme is a "HighContrast…" one (Qt 6.4
// has no portable high-contrast query).
Appearance currentAppearance();
Appearance currentAppearance(const QWidget& widget);

// A colour with one value per appearance.
struct AdaptiveColor {
    QColor light;
    QColor dark;
    QColor highContrastLight;
    QColor highContrastDark;

    QColor resolve(Appearance appearance) const;
};

// The colours every view draws with. Fixed entries are created once on first
// read (thread-safe) and immutable after; system entries follow the palette
// they are asked with.
class SharedPalette {
public:
    static const QColor& orange();
    static const QColor& amber();
    static const QColor& red();
    static const QColor& glassFill();
    static const QColor& glassEdge();
    static const QColor& glassInnerEdge();

    static QColor underPage(const QPalette& palette);
    // The surface of controls (the palette's Button role): the flat panel.
    static QColor controlBackground(const QPalette& palette);
    // The surface text is entered on (the Base role): the raised panel.
    static QColor textBackground(const QPalette& palette);
    static QColor separator(const QPalette& palette);
    static QColor softSeparator(const QPalette& palette);  // separator at opacity 0.82

    static const AdaptiveColor& adaptiveOrange();
    static const AdaptiveColor& onAdaptiveOrange();
    static const AdaptiveColor& adaptiveGreen();
    static const AdaptiveColor& adaptiveAmber();
    static const AdaptiveColor& adaptiveRed();
};

// The card look of the studio panels: a rounded background (text background
// when elevated, control background otherwise), a 1-point border inside the
// edge in the soft separator colour, and an optional soft shadow.
struct RavikAdaptivePanelModifier {
    qreal cornerRadius = 10;
    bool elevated = false;
    bool shadow = false;

    struct Look {
        QColor fill;
        QColor border;
        qreal borderWidth = 1;
        QColor shadowColor;  // transparent when the panel has no shadow
        qreal shadowRadius = 3;
        QPointF shadowOffset{0, 1};
    };
    Look look(const QPalette& palette) const;

    // Paints the panel behind content occupying `rect`.
    void paint(QPainter& painter, const QRectF& rect, const QPalette& palette) const;
};

}  // namespace framewell
