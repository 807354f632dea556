#include "app/SharedPalette.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProcessEnvironment>
#include <QWidget>

namespace framewell {

namespace {

QColor rgb255(int r, int g, int b) { return QColor::fromRgb(r, g, b); }

QColor withOpacity(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

bool highContrastRequested() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    return env.value(QStringLiteral("GTK_THEME")).contains(QLatin1String("HighContrast"), Qt::CaseInsensitive);
}

}  // namespace

Appearance appearanceFor(const QPalette& palette, bool highContrast) {
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    if (highContrast) {
        return dark ? Appearance::highContrastDark : Appearance::highContrastLight;
    }
    return dark ? Appearance::dark : Appearance::light;
}

Appearance currentAppearance() { return appearanceFor(QGuiApplication::palette(), highContrastRequested()); }

Appearance currentAppearance(const QWidget& widget) { return appearanceFor(widget.palette(), highContrastRequested()); }

QColor AdaptiveColor::resolve(Appearance appearance) const {
    switch (appearance) {
    case Appearance::highContrastDark:
        return highContrastDark;
    case Appearance::highContrastLight:
        return highContrastLight;
    case Appearance::dark:
        return dark;
    case Appearance::light:
        break;
    }
    return light;
}

const QColor& SharedPalette::orange() {
    static const QColor c = QColor::fromRgbF(1.0f, 0.4196f, 0.0f);
    return c;
}
const QColor& SharedPalette::amber() {
    static const QColor c = QColor::fromRgbF(1.0f, 0.6235f, 0.0392f);
    return c;
}
const QColor& SharedPalette::red() {
    static const QColor c = rgb255(255, 59, 48);
    return c;
}
const QColor& SharedPalette::glassFill() {
    static const QColor c = withOpacity(rgb255(18, 18, 24), 0.97);
    return c;
}
const QColor& SharedPalette::glassEdge() {
    static const QColor c = withOpacity(Qt::white, 0.07);
    return c;
}
const QColor& SharedPalette::glassInnerEdge() {
    static const QColor c = withOpacity(Qt::white, 0.04);
    return c;
}

QColor SharedPalette::underPage(const QPalette& palette) { return palette.color(QPalette::Window); }
QColor SharedPalette::controlBackground(const QPalette& palette) { return palette.color(QPalette::Button); }
QColor SharedPalette::textBackground(const QPalette& palette) { return palette.color(QPalette::Base); }
QColor SharedPalette::separator(const QPalette& palette) { return palette.color(QPalette::Mid); }
QColor SharedPalette::softSeparator(const QPalette& palette) { return withOpacity(separator(palette), 0.82); }

const AdaptiveColor& SharedPalette::adaptiveOrange() {
    static const AdaptiveColor c{rgb255(201, 79, 0), rgb255(255, 146, 46), rgb255(122, 47, 0), rgb255(255, 178, 122)};
    return c;
}
const AdaptiveColor& SharedPalette::onAdaptiveOrange() {
    static const AdaptiveColor c{rgb255(255, 255, 255), rgb255(50, 18, 0), rgb255(255, 255, 255), rgb255(50, 18, 0)};
    return c;
}
const AdaptiveColor& SharedPalette::adaptiveGreen() {
    static const AdaptiveColor c{rgb255(20, 108, 46), rgb255(117, 219, 138), rgb255(11, 90, 36), rgb255(168, 242, 184)};
    return c;
}
const AdaptiveColor& SharedPalette::adaptiveAmber() {
    static const AdaptiveColor c{rgb255(138, 79, 0), rgb255(255, 185, 95), rgb255(104, 57, 0), rgb255(255, 221, 176)};
    return c;
}
const AdaptiveColor& SharedPalette::adaptiveRed() {
    static const AdaptiveColor c{rgb255(179, 38, 30), rgb255(255, 180, 171), rgb255(128, 0, 12), rgb255(255, 218, 214)};
    return c;
}

RavikAdaptivePanelModifier::Look RavikAdaptivePanelModifier::look(const QPalette& palette) const {
    Look result;
    result.fill = elevated ? SharedPalette::textBackground(palette) : SharedPalette::controlBackground(palette);
    result.border = SharedPalette::softSeparator(palette);
    result.shadowColor = shadow ? withOpacity(Qt::black, 0.055) : QColor(Qt::transparent);
    return result;
}

void RavikAdaptivePanelModifier::paint(QPainter& painter, const QRectF& rect, const QPalette& palette) const {
    const Look l = look(palette);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    if (l.shadowColor.alpha() > 0) {
        // A soft shadow approximated by concentric rounded rectangles whose
        // alpha fades over the radius.
        const int steps = static_cast<int>(std::ceil(l.shadowRadius));
        for (int i = steps; i >= 1; --i) {
            QColor c = l.shadowColor;
            c.setAlphaF(static_cast<float>(l.shadowColor.alphaF() / steps));
            const qreal grow = i;
            QPainterPath path;
            path.addRoundedRect(rect.translated(l.shadowOffset).adjusted(-grow, -grow, grow, grow),
                                cornerRadius + grow, cornerRadius + grow);
            painter.fillPath(path, c);
        }
    }

    QPainterPath background;
    background.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(background, l.fill);

    // Stroked inside the edge: the pen's centre runs half a width inwards.
    const qreal inset = l.borderWidth / 2;
    QPainterPath border;
    border.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), std::max<qreal>(0, cornerRadius - inset),
                          std::max<qreal>(0, cornerRadius - inset));
    painter.setPen(QPen(l.border, l.borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(border);
    painter.restore();
}

}  // namespace framewell
