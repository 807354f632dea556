#include "shell/MacSourceSwitchSuggestionBanner.h"

#include "app/L10nManager.h"
#include "app/SharedPalette.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>


namespace framewell {

namespace {

constexpr double minimumScale = 0.8;
constexpr int maximumLines = 2;

QFont scaled(const QFont& font, double scale) {
    QFont result = font;
    result.setPointSizeF(font.pointSizeF() * scale);
    return result;
}

bool fitsInLines(const QString& text, const QFont& font, int width, int lines) {
    const QFontMetricsF metrics(font);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, width, 1e6),
                                               Qt::TextWordWrap, text);
    // The last line adds less than a full line spacing, so round to whole lines.
    return bounds.width() <= width && qRound(bounds.height() / metrics.lineSpacing()) <= lines;
}

}  // namespace

SourceSwitchSuggestionTexts sourceSwitchSuggestionTexts(const L10nManager& l10n, const QString& deviceName) {
    return {
        l10n.localized(QStringLiteral("source.switch_suggestion_message"), {deviceName}),
        l10n.localized(QStringLiteral("source.switch_suggestion_action"), {deviceName}),
        l10n.text(QStringLiteral("common.close")),
    };
}

FittedMessage fitSuggestionMessage(const QString& message, const QFont& font, int width) {
    if (width <= 0) {
        return {message, 1.0};
    }
    for (double scale = 1.0; scale >= minimumScale - 1e-9; scale -= 0.05) {
        if (fitsInLines(message, scaled(font, scale), width, maximumLines)) {
            return {message, scale};
        }
    }
    // Still too long at the smallest size: cut the end so two lines hold it.
    const QFont smallest = scaled(font, minimumScale);
    const QFontMetricsF metrics(smallest);
    QString cut = message;
    const QString ellipsis = QStringLiteral("…");
    while (!cut.isEmpty() && !fitsInLines(cut + ellipsis, smallest, width, maximumLines)) {
        cut.chop(1);
    }
    return {cut.trimmed() + ellipsis, minimumScale};
}

bool sourcePlaceholderHasSource(bool first, const std::optional<QString>& sourceID, bool second) {
    if (first) {
        return true;
    }
    if (sourceID) {
        return true;
    }
    return second;
}

MacSourceSwitchSuggestionBanner::MacSourceSwitchSuggestionBanner(QString deviceName, std::function<void()> onSwitch,
                                                                 std::function<void()> onDismiss, L10nManager& l10n,
                                                                 QWidget* parent)
    : QWidget(parent),
      deviceName_(std::move(deviceName)),
      onSwitch_(std::move(onSwitch)),
      onDismiss_(std::move(onDismiss)),
      l10n_(l10n) {
    setObjectName(QString::fromLatin1(identifier));
    setAttribute(Qt::WA_TranslucentBackground);

    auto* const row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    const QColor accent = SharedPalette::orange();

    icon_ = new QLabel(this);
    const QIcon video = QIcon::fromTheme(QStringLiteral("camera-video"),
                                         style()->standardIcon(QStyle::SP_MediaPlay));
    icon_->setPixmap(video.pixmap(18, 18));
    // Tint the symbol in the accent colour.
    {
        QPixmap tinted = icon_->pixmap();
        if (!tinted.isNull()) {
            QPainter painter(&tinted);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(tinted.rect(), accent);
            painter.end();
            icon_->setPixmap(tinted);
        }
    }
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    message_ = new QLabel(this);
    message_->setTextFormat(Qt::PlainText);  // device names come from outside
    message_->setWordWrap(true);
    messageFont_ = message_->font();
    row->addWidget(message_, 1, Qt::AlignVCenter);

    switchButton_ = new QPushButton(this);
    switchButton_->setObjectName(QString::fromLatin1(switchButtonIdentifier));
    switchButton_->setDefault(true);
    switchButton_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    switchButton_->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                                " border-radius: 6px; padding: 4px 10px; }")
                                     .arg(accent.name()));
    connect(switchButton_, &QPushButton::clicked, this, [this] {
        if (onSwitch_) {
            onSwitch_();
        }
    });
    row->addWidget(switchButton_, 0, Qt::AlignVCenter);

    closeButton_ = new QToolButton(this);
    closeButton_->setAutoRaise(true);
    closeButton_->setIcon(
        QIcon::fromTheme(QStringLiteral("window-close"), style()->standardIcon(QStyle::SP_TitleBarCloseButton)));
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (onDismiss_) {
            onDismiss_();
        }
    });
    row->addWidget(closeButton_, 0, Qt::AlignVCenter);

    connect(&l10n_, &L10nManager::changed, this, &MacSourceSwitchSuggestionBanner::sync);
    sync();
}

void MacSourceSwitchSuggestionBanner::sync() {
    const SourceSwitchSuggestionTexts texts = sourceSwitchSuggestionTexts(l10n_, deviceName_);
    fullMessage_ = texts.message;
    // A button title is a mnemonic text: a literal '&' in a device name must stay one.
    QString action = texts.action;
    action.replace(QLatin1Char('&'), QStringLiteral("&&"));
    switchButton_->setText(action);
    closeButton_->setToolTip(texts.closeToolTip);
    fitMessage();
}

void MacSourceSwitchSuggestionBanner::fitMessage() {
    const FittedMessage fitted = fitSuggestionMessage(fullMessage_, messageFont_, message_->contentsRect().width());
    message_->setFont(scaled(messageFont_, fitted.scale));
    message_->setText(fitted.text);
    message_->setToolTip(fitted.text == fullMessage_ ? QString() : fullMessage_);
}

void MacSourceSwitchSuggestionBanner::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitMessage();
}

void MacSourceSwitchSuggestionBanner::paintEvent(QPaintEvent* /*event*/) {
    // A translucent rounded card standing in for the regular material.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = palette().color(QPalette::Window);
    fill.setAlphaF(0.92f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter.fillPath(path, fill);
    painter.setPen(QPen(SharedPalette::softSeparator(palette()), 1));
    painter.drawPath(path);
}

}  // namespace framewell
