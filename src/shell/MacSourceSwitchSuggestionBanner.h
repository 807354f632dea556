#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;

namespace framewell {

class L10nManager;

// The banner's texts for one device name.
struct SourceSwitchSuggestionTexts {
    QString message;       // "source.switch_suggestion_message" filled with the name
    QString action;        // "source.switch_suggestion_action" filled with the name
    QString closeToolTip;  // "common.close", a plain lookup

    friend bool operator==(const SourceSwitchSuggestionTexts&, const SourceSwitchSuggestionTexts&) = default;
};
SourceSwitchSuggestionTexts sourceSwitchSuggestionTexts(const L10nManager& l10n, const QString& deviceName);

// How the message is shown in `width` pixels with `font`: on at most two
// lines, shrunk to no less than 0.8 of the font's size, and cut with an
// ellipsis only when it still does not fit.
struct FittedMessage {
    QString text;
    double scale = 1.0;
};
FittedMessage fitSuggestionMessage(const QString& message, const QFont& font, int width);

// The main window's source-placeholder test: true when `first` is set, else
// when a source identifier is present, else `second`.
bool sourcePlaceholderHasSource(bool first, const std::optional<QString>& sourceID, bool second);

// The floating banner over the preview that offers to switch to a capture
// device that has just appeared. It keeps no state: its buttons only call
// their actions, and hiding it is the creator's business.
class MacSourceSwitchSuggestionBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* identifier = "source.switchSuggestion";
    static constexpr const char* switchButtonIdentifier = "source.switchSuggestion.switch";

    MacSourceSwitchSuggestionBanner(QString deviceName, std::function<void()> onSwitch,
                                    std::function<void()> onDismiss, L10nManager& l10n, QWidget* parent = nullptr);

    const QString& deviceName() const { return deviceName_; }

    QLabel* messageLabel() const { return message_; }
    QPushButton* switchButton() const { return switchButton_; }
    QToolButton* closeButton() const { return closeButton_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void fitMessage();

    QString deviceName_;
    std::function<void()> onSwitch_;
    std::function<void()> onDismiss_;
    L10nManager& l10n_;
    QLabel* icon_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* switchButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QString fullMessage_;
    QFont messageFont_;
};

}  // namespace framewell
