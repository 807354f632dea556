#include "shell/StatusBarToasts.h"

#include "app/L10nManager.h"
#include "platform/FileReveal.h"

#include <QPushButton>
#include <QStatusBar>

namespace framewell {

StatusBarToasts::StatusBarToasts(const L10nManager& l10n, platform::FileReveal& reveal, QObject* parent)
    : QObject(parent), l10n_(l10n), reveal_(reveal) {}

StatusBarToasts::~StatusBarToasts() {
    delete action_.data();  // the bar may outlive the toasts
}

void StatusBarToasts::attach(QStatusBar* bar) {
    delete action_.data();
    bar_ = bar;
    if (!bar) {
        return;
    }
    auto* action = new QPushButton(l10n_.localized(QStringLiteral("toast.show_in_folder")));
    action->setObjectName(QStringLiteral("toastShowInFolder"));
    action->setFlat(true);
    action->hide();
    bar->addPermanentWidget(action);
    action_ = action;
    connect(action, &QPushButton::clicked, this, [this] {
        if (!revealPath_.isEmpty()) {
            reveal_.reveal(revealPath_);
        }
    });
    // The button belongs to its message: it goes when the message times out
    // or another one replaces it.
    connect(bar, &QStatusBar::messageChanged, action, [this](const QString& message) {
        if (message != shownText_ && action_) {
            action_->hide();
        }
    });
}

void StatusBarToasts::show(const QString& text, const QString& revealPath) {
    if (!bar_) {
        return;
    }
    shownText_ = text;
    revealPath_ = revealPath;
    bar_->showMessage(text, revealPath.isEmpty() ? toastMilliseconds : linkedToastMilliseconds);
    if (action_) {
        action_->setVisible(!revealPath.isEmpty());
    }
}

}  // namespace framewell
