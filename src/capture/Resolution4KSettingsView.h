#pragma once

#include "capture/Resolution4KSettingsViewContent.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace framewell {

class L10nManager;
class Resolution4KCoordinator;

// The panel that switches the 4K capture upgrade on and off, shows whether the
// selected device advertises 4K, follows the upgrade's progress and offers,
// each after a confirmation, a 4K attempt on a device that does not qualify
// and the 60 fps stage after a verified 4K30. It acts only through the
// coordinator's `enabled` switch and the two actions its creator supplies.
class Resolution4KSettingsView final : public QWidget {
    Q_OBJECT
public:
    struct Capability {
        bool supportsThirtyFPS = false;
        bool supportsSixtyFPS = false;
    };

    Resolution4KSettingsView(Resolution4KCoordinator& coordinator, Capability descriptorCapability,
                             std::function<void()> onUncertifiedAttempt, std::function<void()> onSixtyFPSAttempt,
                             L10nManager& l10n, QWidget* parent = nullptr);
    ~Resolution4KSettingsView() override;

    // Presentation flags of the two confirmations.
    bool showRiskConfirmation() const { return showRiskConfirmation_; }
    bool showSixtyFPSConfirmation() const { return showSixtyFPSConfirmation_; }

    // Re-reads the coordinator and the texts.
    void sync();

private:
    enum class Confirmation { risk, sixtyFPS };
    void present(Confirmation which);
    void answer(Confirmation which, bool start);
    QString text(const char* key) const;

    QPointer<Resolution4KCoordinator> coordinator_;
    Capability capability_;
    std::function<void()> onUncertifiedAttempt_;
    std::function<void()> onSixtyFPSAttempt_;
    L10nManager& l10n_;
    bool showRiskConfirmation_ = false;
    bool showSixtyFPSConfirmation_ = false;

    QCheckBox* toggle_ = nullptr;
    QLabel* toggleTitle_ = nullptr;
    QLabel* toggleSubtitle_ = nullptr;
    QLabel* capabilityLabel_ = nullptr;
    QWidget* unsupportedBlock_ = nullptr;
    QLabel* unsupportedLabel_ = nullptr;
    QPushButton* tryAnywayButton_ = nullptr;
    QWidget* sixtyOfferBlock_ = nullptr;
    QPushButton* trySixtyButton_ = nullptr;
    QLabel* trySixtyHint_ = nullptr;
    QLabel* deliveryLabel_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QLabel* statusDot_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QPointer<QMessageBox> confirmation_;
};

}  // namespace framewell
