#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace framewell {

class L10nManager;
class MainWindowModel;

// The toast floating over the preview stage: the reporter's current toast
// text and, when the toast links to a file, a button that reveals it. The
// pointer resting on the band keeps the toast up. Hidden while no toast is
// shown; repaints on each change of the model. Main thread; the model and
// `l10n` must outlive it.
class ToastBand : public QWidget {
    Q_OBJECT
public:
    ToastBand(MainWindowModel& model, const L10nManager& l10n, QWidget* parent = nullptr);

    // Shows what the model's reporter holds now.
    void refresh();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    MainWindowModel& model_;
    const L10nManager& l10n_;
    QLabel* text_;
    QPushButton* action_;
};

}  // namespace framewell
