#include "ui/main-window/GameHUD.h"

#include "ui/main-window/MainWindowFullscreen.h"
#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/StatusStrip.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace framewell {

namespace {

constexpr int hudMargin = 16;
constexpr int dotSize = 12;

QPixmap dot(const QColor& color, qreal pixelRatio) {
    QPixmap picture(QSize(dotSize, dotSize) * pixelRatio);
    picture.setDevicePixelRatio(pixelRatio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(0, 0, dotSize, dotSize));
    return picture;
}

}  // namespace

GameHUD::GameHUD(MainWindowModel& model, MainWindowFullscreen& fullscreen, QWidget& stage)
    : QWidget(&stage),
      model_(model),
      fullscreen_(fullscreen),
      indicator_(new QLabel(this)),
      signal_(new QLabel(this)),
      elapsed_(new QLabel(this)),
      keys_(new QLabel(this)) {
    setObjectName(QStringLiteral("gameHUD"));
    indicator_->setObjectName(QStringLiteral("hudIndicator"));
    signal_->setObjectName(QStringLiteral("hudSignal"));
    elapsed_->setObjectName(QStringLiteral("hudElapsed"));
    keys_->setObjectName(QStringLiteral("hudKeys"));
    indicator_->setFixedSize(dotSize, dotSize);
    QPalette light = palette();
    light.setColor(QPalette::WindowText, Qt::white);
    for (QLabel* label : {signal_, elapsed_, keys_}) {
        label->setTextFormat(Qt::PlainText);
        label->setPalette(light);
    }
    QFont digits = elapsed_->font();
    digits.setFamily(QStringLiteral("monospace"));
    digits.setStyleHint(QFont::Monospace);
    elapsed_->setFont(digits);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setHorizontalSpacing(8);
    layout->addWidget(indicator_, 0, 0);
    layout->addWidget(signal_, 0, 1);
    layout->addWidget(elapsed_, 0, 2);
    layout->addWidget(keys_, 1, 0, 1, 3);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setAttribute(Qt::WA_TransparentForMouseEvents);

    stage.installEventFilter(this);
    connect(&model_, &MainWindowModel::changed, this, &GameHUD::refresh);
    connect(&fullscreen_, &MainWindowFullscreen::changed, this, &GameHUD::refresh);
    refresh();
}

void GameHUD::refresh() {
    const bool shown = fullscreen_.isGameHUDShown();
    setVisible(shown);
    if (!shown) {
        return;
    }
    const StatusLabels labels = model_.statusLabels();
    const StatusLabel signal = labels.signalStatus();
    indicator_->setProperty("statusColor", StatusStrip::nameOf(signal.color));
    indicator_->setPixmap(dot(StatusStrip::colorOf(signal.color, palette()), devicePixelRatioF()));
    signal_->setText(signal.text);
    const bool recording = model_.facts().engine.isRecording;
    elapsed_->setVisible(recording);
    if (recording) {
        elapsed_->setText(labels.recordingElapsedText());
    }
    keys_->setText(fullscreen_.keyHint());
    place();
    raise();
}

bool GameHUD::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void GameHUD::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 170));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

void GameHUD::place() {
    adjustSize();
    move(hudMargin, hudMargin);
}

}  // namespace framewell
