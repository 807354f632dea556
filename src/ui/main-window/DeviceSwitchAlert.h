#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

class QWidget;

namespace framewell {

class CaptureDeviceController;
class L10nManager;

// The question the capture controller asks before the primary source
// switches away from another confirmed one: a window-modal box on the
// capture window, "Switch" or "Cancel", shown while the controller asks and
// answered back to it. Main thread; the controller, the window and `l10n`
// must outlive it.
class DeviceSwitchAlert : public QObject {
    Q_OBJECT
public:
    DeviceSwitchAlert(CaptureDeviceController& controller, QWidget& window, const L10nManager& l10n);
    ~DeviceSwitchAlert() override;

    // The box on screen now; null when the controller asks nothing.
    QMessageBox* box() const { return box_; }

private:
    void follow();

    CaptureDeviceController& controller_;
    QWidget& window_;
    const L10nManager& l10n_;
    QPointer<QMessageBox> box_;
};

}  // namespace framewell
