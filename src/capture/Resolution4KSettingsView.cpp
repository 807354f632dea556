#include "capture/Resolution4KSettingsView.h"

#include "app/L10nManager.h"
#include "capture/Resolution4KCoordinator.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace framewell {

namespace {
QLabel* makeLabel(QWidget* parent, const char* objectName, int pointSize, QFont::Weight weight) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSize(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QColor secondaryColour(const QWidget* widget) { return widget->palette().color(QPalette::PlaceholderText); }
}  // namespace

Resolution4KSettingsView::Resolution4KSettingsView(Resolution4KCoordinator& coordinator, Capability descriptorCapability,
                                                   std::function<void()> onUncertifiedAttempt,
                                                   std::function<void()> onSixtyFPSAttempt, L10nManager& l10n,
                                                   QWidget* parent)
    : QWidget(parent),
      coordinator_(&coordinator),
      capability_(descriptorCapability),
      onUncertifiedAttempt_(std::move(onUncertifiedAttempt)),
      onSixtyFPSAttempt_(std::move(onSixtyFPSAttempt)),
      l10n_(l10n) {
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(6);
    stack->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Switch with its two-line label.
    auto* switchRow = new QHBoxLayout();
    toggle_ = new QCheckBox(this);
    toggle_->setObjectName(QStringLiteral("res4kToggle"));
    auto* labels = new QVBoxLayout();
    labels->setSpacing(2);
    toggleTitle_ = makeLabel(this, "res4kToggleTitle", 13, QFont::Medium);
    toggleSubtitle_ = makeLabel(this, "res4kToggleSubtitle", 9, QFont::Normal);
    labels->addWidget(toggleTitle_);
    labels->addWidget(toggleSubtitle_);
    switchRow->addWidget(toggle_, 0, Qt::AlignTop);
    switchRow->addLayout(labels, 1);
    stack->addLayout(switchRow);

    capabilityLabel_ = makeLabel(this, "res4kCapability", 9, QFont::Medium);
    setTextColour(capabilityLabel_, Resolution4KSettingsViewContent::orange());
    stack->addWidget(capabilityLabel_);

    unsupportedBlock_ = new QWidget(this);
    unsupportedBlock_->setObjectName(QStringLiteral("res4kUnsupportedBlock"));
    auto* unsupportedStack = new QVBoxLayout(unsupportedBlock_);
    unsupportedStack->setContentsMargins(0, 0, 0, 0);
    unsupportedStack->setSpacing(4);
    unsupportedLabel_ = makeLabel(unsupportedBlock_, "res4kUnsupportedWarning", 9, QFont::Medium);
    setTextColour(unsupportedLabel_, Resolution4KSettingsViewContent::amber());
    tryAnywayButton_ = new QPushButton(unsupportedBlock_);
    tryAnywayButton_->setObjectName(QStringLiteral("res4kTryAnyway"));
    unsupportedStack->addWidget(unsupportedLabel_);
    unsupportedStack->addWidget(tryAnywayButton_, 0, Qt::AlignLeft);
    stack->addWidget(unsupportedBlock_);

    sixtyOfferBlock_ = new QWidget(this);
    sixtyOfferBlock_->setObjectName(QStringLiteral("res4kSixtyOffer"));
    auto* sixtyStack = new QVBoxLayout(sixtyOfferBlock_);
    sixtyStack->setContentsMargins(0, 0, 0, 0);
    sixtyStack->setSpacing(3);
    trySixtyButton_ = new QPushButton(sixtyOfferBlock_);
    trySixtyButton_->setObjectName(QStringLiteral("res4kTrySixty"));
    trySixtyButton_->setDefault(true);
    trySixtyHint_ = makeLabel(sixtyOfferBlock_, "res4kTrySixtyHint", 9, QFont::Normal);
    sixtyStack->addWidget(trySixtyButton_, 0, Qt::AlignLeft);
    sixtyStack->addWidget(trySixtyHint_);
    stack->addWidget(sixtyOfferBlock_);

    deliveryLabel_ = makeLabel(this, "res4kDeliveryVerified", 11, QFont::DemiBold);
    setTextColour(deliveryLabel_, Resolution4KSettingsViewContent::green());
    stack->addWidget(deliveryLabel_);

    statusRow_ = new QWidget(this);
    statusRow_->setObjectName(QStringLiteral("res4kStatusRow"));
    auto* statusLayout = new QHBoxLayout(statusRow_);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    statusDot_ = new QLabel(statusRow_);
    statusDot_->setObjectName(QStringLiteral("res4kStatusDot"));
    statusDot_->setFixedSize(7, 7);
    statusLabel_ = makeLabel(statusRow_, "res4kStatusText", 11, QFont::Normal);
    statusLabel_->setWordWrap(false);
    statusLayout->addWidget(statusDot_, 0, Qt::AlignVCenter);
    statusLayout->addWidget(statusLabel_, 1, Qt::AlignVCenter);
    stack->addWidget(statusRow_);

    connect(toggle_, &QCheckBox::toggled, this, [this](bool on) {
        if (coordinator_) {
            coordinator_->setEnabled(on);
        }
    });
    connect(tryAnywayButton_, &QPushButton::clicked, this, [this] { present(Confirmation::risk); });
    connect(trySixtyButton_, &QPushButton::clicked, this, [this] { present(Confirmation::sixtyFPS); });
    connect(&coordinator, &Resolution4KCoordinator::changed, this, &Resolution4KSettingsView::sync);
    connect(&l10n_, &L10nManager::changed, this, &Resolution4KSettingsView::sync);
    sync();
}

Resolution4KSettingsView::~Resolution4KSettingsView() = default;

QString Resolution4KSettingsView::text(const char* key) const { return l10n_.text(QString::fromLatin1(key)); }

void Resolution4KSettingsView::sync() {
    Resolution4KSettingsViewContent::Inputs inputs;
    inputs.supportsThirtyFPS = capability_.supportsThirtyFPS;
    inputs.supportsSixtyFPS = capability_.supportsSixtyFPS;
    if (const Resolution4KCoordinator* coordinator = coordinator_.data()) {
        inputs.enabled = coordinator->enabled();
        inputs.state = coordinator->state();
        inputs.verifiedFPS = coordinator->verifiedFPS();
        inputs.canTrySixtyFPS = coordinator->canTrySixtyFPS();
    }
    const auto content = Resolution4KSettingsViewContent::make(inputs);

    {
        const QSignalBlocker blocker(toggle_);
        toggle_->setChecked(inputs.enabled);
    }
    toggleTitle_->setText(text("res4k.toggle.title"));
    toggleSubtitle_->setText(text("res4k.toggle.subtitle"));
    setTextColour(toggleSubtitle_, secondaryColour(this));

    capabilityLabel_->setVisible(content.capabilityKey.has_value());
    capabilityLabel_->setText(content.capabilityKey ? l10n_.text(*content.capabilityKey) : QString());

    unsupportedBlock_->setVisible(content.showsUnsupportedWarning);
    unsupportedLabel_->setText(text("res4k.unsupported_warning"));
    tryAnywayButton_->setText(text("res4k.try_anyway").replace(QLatin1Char('&'), QStringLiteral("&&")));

    sixtyOfferBlock_->setVisible(content.showsSixtyFPSOffer);
    trySixtyButton_->setText(text("res4k.try_60").replace(QLatin1Char('&'), QStringLiteral("&&")));
    trySixtyHint_->setText(text("res4k.try_60_hint"));
    setTextColour(trySixtyHint_, secondaryColour(this));

    deliveryLabel_->setVisible(content.deliveryVerifiedKey.has_value());
    deliveryLabel_->setText(content.deliveryVerifiedKey ? l10n_.text(*content.deliveryVerifiedKey) : QString());

    statusRow_->setVisible(content.showsStatusRow);
    statusLabel_->setText(l10n_.text(content.statusKey));
    setTextColour(statusLabel_, secondaryColour(this));
    const QColor dot = content.statusColour.value_or(secondaryColour(this));
    statusDot_->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 3px;").arg(dot.name()));
}

void Resolution4KSettingsView::present(Confirmation which) {
    if (confirmation_) {
        return;  // one alert at a time
    }
    const bool risk = which == Confirmation::risk;
    (risk ? showRiskConfirmation_ : showSixtyFPSConfirmation_) = true;
    auto* box = new QMessageBox(this);
    box->setObjectName(risk ? QStringLiteral("res4kConfirm30") : QStringLiteral("res4kConfirm60"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setText(text(risk ? "res4k.confirm_30_title" : "res4k.confirm_60_title"));
    box->setInformativeText(text(risk ? "res4k.confirm_30_message" : "res4k.confirm_60_message"));
    QPushButton* start = box->addButton(text("res4k.confirm_start"), QMessageBox::AcceptRole);
    start->setObjectName(QStringLiteral("res4kConfirmStart"));
    QPushButton* cancel = box->addButton(text("common.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("res4kConfirmCancel"));
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    connect(box, &QMessageBox::buttonClicked, this,
            [this, which, start](QAbstractButton* clicked) { answer(which, clicked == start); });
    connect(box, &QMessageBox::rejected, this, [this, which] { answer(which, false); });
    confirmation_ = box;
    box->open();
}

void Resolution4KSettingsView::answer(Confirmation which, bool start) {
    bool& flag = which == Confirmation::risk ? showRiskConfirmation_ : showSixtyFPSConfirmation_;
    if (!flag) {
        return;  // already answered (a button click is followed by the dialog's own close)
    }
    flag = false;
    if (start) {
        const auto& action = which == Confirmation::risk ? onUncertifiedAttempt_ : onSixtyFPSAttempt_;
        if (action) {
            action();
        }
    }
}

}  // namespace framewell
