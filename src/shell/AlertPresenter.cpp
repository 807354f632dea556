#include "shell/AlertPresenter.h"

#include "app/L10nManager.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace framewell {

namespace {

class MessageBoxAlertPresenter final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override {
        QMessageBox box;
        box.setObjectName(QStringLiteral("alert"));
        box.setIcon(QMessageBox::Warning);
        box.setTextFormat(Qt::PlainText);
        box.setText(alert.messageText);
        box.setInformativeText(alert.informativeText);
        std::vector<QAbstractButton*> buttons;
        for (qsizetype index = 0; index < alert.buttons.size(); ++index) {
            QString label = alert.buttons.at(index);
            label.replace(QLatin1Char('&'), QStringLiteral("&&"));
            QPushButton* button = box.addButton(label, index == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
            if (index == 0) {
                box.setDefaultButton(button);
            }
            buttons.push_back(button);
        }
        box.exec();
        for (std::size_t index = 0; index < buttons.size(); ++index) {
            if (box.clickedButton() == buttons[index]) {
                return static_cast<int>(index);
            }
        }
        return -1;
    }
};

}  // namespace

AlertPresenter& AlertPresenter::widgets() {
    static MessageBoxAlertPresenter presenter;
    return presenter;
}

AlertPresenter::Alert recordingQuitAlert(const L10nManager& l10n) {
    return {l10n.text(QStringLiteral("menu.recording_alert_title")),
            l10n.text(QStringLiteral("menu.recording_alert_message")),
            {l10n.text(QStringLiteral("menu.stop_and_quit")), l10n.text(QStringLiteral("common.cancel"))}};
}

}  // namespace framewell
