#include "ui/main-window/ToastBand.h"

#include "app/L10nManager.h"
#include "ui/main-window/MainWindowModel.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace framewell {

ToastBand::ToastBand(MainWindowModel& model, const L10nManager& l10n, QWidget* parent)
    : QWidget(parent), model_(model), l10n_(l10n), text_(new QLabel(this)), action_(new QPushButton(this)) {
    setObjectName(QStringLiteral("toastBand"));
    text_->setObjectName(QStringLiteral("toastText"));
    action_->setObjectName(QStringLiteral("toastAction"));
    // A dark rounded capsule that reads over any picture.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#toastBand { background: rgba(20, 20, 20, 215); border-radius: 10px; }"
                                 "#toastText { color: white; }"));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(12);
    layout->addWidget(text_);
    layout->addWidget(action_);
    connect(action_, &QPushButton::clicked, this, [this] { model_.reporter().performToastAction(); });
    connect(&model_, &MainWindowModel::changed, this, &ToastBand::refresh);
    refresh();
}

void ToastBand::refresh() {
    const MainWindowReporter& reporter = model_.reporter();
    text_->setText(reporter.statusText());
    action_->setText(l10n_.localized(QStringLiteral("common.open_in_finder")));
    action_->setVisible(reporter.toastActionURL().has_value());
    setVisible(reporter.isToastShown());
}

void ToastBand::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    model_.reporter().setToastHovered(true);
}

void ToastBand::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // A band hidden under the pointer also gets a leave: only a shown toast
    // waits for the pointer.
    if (model_.reporter().isToastShown()) {
        model_.reporter().setToastHovered(false);
    }
}

}  // namespace framewell
