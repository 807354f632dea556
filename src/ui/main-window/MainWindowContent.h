#pragma once

#include <QWidget>

#include <memory>

namespace framewell {

class L10nManager;
class MainWindowModel;
class StatusStrip;
class ToastBand;

// What a capture window shows: the preview stage with the toast band
// floating over it, and the one-line status strip below. The preview is
// handed in made and stays for the content's life (it is never rebuilt).
// The content owns its window's model and runs the model's clock while it
// lives. Main thread; `l10n` must outlive it.
class MainWindowContent : public QWidget {
    Q_OBJECT
public:
    MainWindowContent(std::unique_ptr<MainWindowModel> model, QWidget* preview, const L10nManager& l10n,
                      QWidget* parent = nullptr);
    ~MainWindowContent() override;

    MainWindowModel& model() { return *model_; }
    QWidget* preview() const { return preview_; }
    ToastBand* toastBand() const { return toastBand_; }
    StatusStrip* statusStrip() const { return statusStrip_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeToastBand();

    std::unique_ptr<MainWindowModel> model_;
    QWidget* preview_;
    QWidget* stage_;
    ToastBand* toastBand_;
    StatusStrip* statusStrip_;
};

}  // namespace framewell
