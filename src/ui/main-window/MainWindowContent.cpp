#include "ui/main-window/MainWindowContent.h"

#include "ui/main-window/MainWindowModel.h"
#include "ui/main-window/StatusStrip.h"
#include "ui/main-window/ToastBand.h"

#include <QEvent>
#include <QGridLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace framewell {

namespace {

constexpr int toastMargin = 24;

}  // namespace

MainWindowContent::MainWindowContent(std::unique_ptr<MainWindowModel> model, QWidget* preview,
                                     const L10nManager& l10n, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), preview_(preview) {
    setObjectName(QStringLiteral("mainWindowContent"));
    stage_ = new QWidget(this);
    stage_->setObjectName(QStringLiteral("previewStage"));
    auto* stageLayout = new QGridLayout(stage_);
    stageLayout->setContentsMargins(0, 0, 0, 0);
    preview_->setParent(stage_);
    stageLayout->addWidget(preview_, 0, 0);
    // The band floats over the picture, outside the layout, near its lower
    // edge; it is placed again whenever the stage or the toast changes size.
    toastBand_ = new ToastBand(*model_, l10n, stage_);
    stage_->installEventFilter(this);
    connect(model_.get(), &MainWindowModel::changed, this, &MainWindowContent::placeToastBand);

    statusStrip_ = new StatusStrip(*model_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(stage_, 1);
    layout->addWidget(statusStrip_);

    model_->startClock();
    model_->requestSync();
    placeToastBand();
}

MainWindowContent::~MainWindowContent() {
    // The views that read the model go before it.
    model_->stopClock();
    disconnect(model_.get(), nullptr, this, nullptr);
    stage_->removeEventFilter(this);
    delete toastBand_;
    delete statusStrip_;
}

bool MainWindowContent::eventFilter(QObject* watched, QEvent* event) {
    if (watched == stage_ && event->type() == QEvent::Resize) {
        placeToastBand();
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindowContent::placeToastBand() {
    const int available = std::max(0, stage_->width() - 2 * toastMargin);
    toastBand_->setMaximumWidth(available);
    toastBand_->adjustSize();
    const QSize size = toastBand_->size().boundedTo(QSize(available, stage_->height()));
    toastBand_->setGeometry((stage_->width() - size.width()) / 2,
                            std::max(0, stage_->height() - toastMargin - size.height()), size.width(), size.height());
    toastBand_->raise();
}

}  // namespace framewell
