#include "ui/main-window/DeviceSwitchAlert.h"

#include "app/L10nManager.h"
#include "capture/controller/CaptureDeviceController.h"

#include <QMessageBox>
#include <QPushButton>

namespace framewell {

DeviceSwitchAlert::DeviceSwitchAlert(CaptureDeviceController& controller, QWidget& window, const L10nManager& l10n)
    : QObject(&window), controller_(controller), window_(window), l10n_(l10n) {
    connect(&controller_, &CaptureDeviceController::changed, this, &DeviceSwitchAlert::follow);
    follow();
}

DeviceSwitchAlert::~DeviceSwitchAlert() {
    if (box_) {
        box_->disconnect(this);
        delete box_.data();
    }
}

void DeviceSwitchAlert::follow() {
    if (!controller_.showDeviceSwitchAlert()) {
        if (box_) {
            // Answered elsewhere, or no longer asked.
            box_->disconnect(this);
            box_->deleteLater();
            box_.clear();
        }
        return;
    }
    if (box_) {
        return;
    }
    const std::optional<CaptureDeviceInfo>& device = controller_.pendingSwitchDevice();
    auto* box = new QMessageBox(&window_);
    box->setObjectName(QStringLiteral("deviceSwitchAlert"));
    box->setIcon(QMessageBox::Question);
    box->setText(l10n_.localized(QStringLiteral("source.confirm_title")));
    box->setInformativeText(
        l10n_.localized(QStringLiteral("source.confirm_message"), {device ? device->name : QString()}));
    QPushButton* switchButton = box->addButton(l10n_.localized(QStringLiteral("device.switch")), QMessageBox::AcceptRole);
    box->addButton(l10n_.localized(QStringLiteral("common.cancel")), QMessageBox::RejectRole);
    box->setDefaultButton(switchButton);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, switchButton] {
        if (box_ != box) {
            return;
        }
        box_.clear();
        if (box->clickedButton() == switchButton) {
            controller_.confirmDeviceSwitch();
        } else {
            controller_.cancelDeviceSwitch();
        }
    });
    box_ = box;
    box->open();
}

}  // namespace framewell
