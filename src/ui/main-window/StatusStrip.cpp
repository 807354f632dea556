#include "ui/main-window/StatusStrip.h"

#include "ui/main-window/DeviceLabels.h"
#include "ui/main-window/MainWindowModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>

namespace framewell {

namespace {

constexpr int dotDiameter = 10;

}  // namespace

StatusStrip::StatusStrip(MainWindowModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      indicator_(new QLabel(this)),
      signal_(new QLabel(this)),
      elapsed_(new QLabel(this)),
      size_(new QLabel(this)) {
    setObjectName(QStringLiteral("statusStrip"));
    indicator_->setObjectName(QStringLiteral("recordingIndicator"));
    signal_->setObjectName(QStringLiteral("signalText"));
    elapsed_->setObjectName(QStringLiteral("elapsedText"));
    size_->setObjectName(QStringLiteral("sizeText"));
    indicator_->setFixedSize(dotDiameter, dotDiameter);
    for (QLabel* label : {signal_, elapsed_, size_}) {
        label->setTextFormat(Qt::PlainText);
    }
    // Digits of equal width, so the running time does not jitter.
    QFont digits = elapsed_->font();
    digits.setFamily(QStringLiteral("monospace"));
    digits.setStyleHint(QFont::Monospace);
    elapsed_->setFont(digits);
    size_->setFont(digits);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(8);
    layout->addWidget(indicator_);
    layout->addWidget(signal_);
    layout->addSpacing(8);
    layout->addWidget(elapsed_);
    layout->addWidget(size_);
    layout->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    connect(&model_, &MainWindowModel::changed, this, &StatusStrip::refresh);
    refresh();
}

void StatusStrip::refresh() {
    const StatusLabels labels = model_.statusLabels();
    const StatusLabel signal = labels.signalStatus();
    const QColor dot = colorOf(signal.color, palette());
    indicator_->setProperty("statusColor", nameOf(signal.color));
    indicator_->setStyleSheet(QStringLiteral("background-color: %1; border-radius: %2px;")
                                  .arg(dot.name(QColor::HexRgb))
                                  .arg(dotDiameter / 2));
    signal_->setText(signal.text);

    const CaptureEngineFacts& engine = model_.facts().engine;
    elapsed_->setVisible(engine.isRecording);
    size_->setVisible(engine.isRecording);
    if (engine.isRecording) {
        elapsed_->setText(labels.recordingElapsedText());
        size_->setText(DeviceLabels::fileSizeText(engine.recordedFileSize));
    }
}

QColor StatusStrip::colorOf(StatusColor color, const QPalette& palette) {
    switch (color) {
    case StatusColor::green:
        return QColor(52, 199, 89);
    case StatusColor::yellow:
        return QColor(255, 204, 0);
    case StatusColor::red:
        return QColor(255, 59, 48);
    case StatusColor::blue:
        return QColor(0, 122, 255);
    case StatusColor::grey:
        return QColor(142, 142, 147);
    case StatusColor::secondary:
        return palette.color(QPalette::PlaceholderText);
    case StatusColor::primary:
        return palette.color(QPalette::WindowText);
    case StatusColor::amber:
        return QColor::fromRgbF(1.0F, 0.6235F, 0.0392F);
    case StatusColor::orange:
        return QColor::fromRgbF(1.0F, 0.4196F, 0.0F);
    }
    return palette.color(QPalette::WindowText);
}

QString StatusStrip::nameOf(StatusColor color) {
    switch (color) {
    case StatusColor::green:
        return QStringLiteral("green");
    case StatusColor::yellow:
        return QStringLiteral("yellow");
    case StatusColor::red:
        return QStringLiteral("red");
    case StatusColor::blue:
        return QStringLiteral("blue");
    case StatusColor::grey:
        return QStringLiteral("grey");
    case StatusColor::secondary:
        return QStringLiteral("secondary");
    case StatusColor::primary:
        return QStringLiteral("primary");
    case StatusColor::amber:
        return QStringLiteral("amber");
    case StatusColor::orange:
        return QStringLiteral("orange");
    }
    return QStringLiteral("primary");
}

}  // namespace framewell
