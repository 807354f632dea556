#include "platform/ApplicationStyle.h"

#include <QApplication>
#include <QColor>
#include <QStyle>
#include <QStyleFactory>

namespace framewell::platform {

namespace {

const QString fusion = QStringLiteral("Fusion");

class QtApplicationStyle final : public ApplicationStyle {
public:
    QtApplicationStyle() : startStyle_(QApplication::style()->name()), startPalette_(QApplication::palette()) {}

    void apply(Scheme scheme) override {
        switch (scheme) {
        case Scheme::system:
            useStyle(startStyle_);
            QApplication::setPalette(startPalette_);
            return;
        case Scheme::light:
            useStyle(fusion);
            QApplication::setPalette(lightPalette());
            return;
        case Scheme::dark:
            useStyle(fusion);
            QApplication::setPalette(darkPalette());
            return;
        }
    }

private:
    static void useStyle(const QString& name) {
        // Replacing the style re-polishes every widget; skip it when it stays.
        if (QApplication::style()->name().compare(name, Qt::CaseInsensitive) == 0) {
            return;
        }
        if (QStyle* style = QStyleFactory::create(name)) {
            QApplication::setStyle(style);
        }
    }

    const QString startStyle_;
    const QPalette startPalette_;
};

}  // namespace

ApplicationStyle& ApplicationStyle::system() {
    static QtApplicationStyle style;
    return style;
}

QPalette ApplicationStyle::lightPalette() {
    QStyle* style = QStyleFactory::create(fusion);
    QPalette palette = style != nullptr ? style->standardPalette() : QPalette(QColor(0xef, 0xef, 0xef));
    delete style;
    return palette;
}

QPalette ApplicationStyle::darkPalette() {
    const QColor window(0x35, 0x35, 0x35);
    const QColor base(0x2a, 0x2a, 0x2a);
    const QColor text(0xf0, 0xf0, 0xf0);
    const QColor disabledText(0x7f, 0x7f, 0x7f);
    const QColor highlight(0x2a, 0x82, 0xda);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, QColor(0xff, 0x55, 0x55));
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x40));
    palette.setColor(QPalette::Mid, QColor(0x2f, 0x2f, 0x2f));
    palette.setColor(QPalette::Dark, QColor(0x23, 0x23, 0x23));
    palette.setColor(QPalette::Shadow, QColor(0x14, 0x14, 0x14));
    palette.setColor(QPalette::Link, highlight);
    palette.setColor(QPalette::LinkVisited, QColor(0x9b, 0x6b, 0xd6));
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(0x50, 0x50, 0x50));
    return palette;
}

}  // namespace framewell::platform
