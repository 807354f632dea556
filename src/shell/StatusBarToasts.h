#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QPushButton;
class QStatusBar;

namespace framewell {

class L10nManager;

namespace platform {
class FileReveal;
}

// Shows toasts in a window's status bar: the text as the bar's temporary
// message (2 s, or 6 s when it links to a file) and, for a toast that links
// to a file, a "Show in Folder" button beside it for as long as that message
// stands. Main thread; `l10n` and `reveal` must outlive it.
class StatusBarToasts : public QObject {
    Q_OBJECT
public:
    static constexpr int toastMilliseconds = 2000;
    static constexpr int linkedToastMilliseconds = 6000;

    StatusBarToasts(const L10nManager& l10n, platform::FileReveal& reveal, QObject* parent = nullptr);
    ~StatusBarToasts() override;

    // Later toasts go to `bar` (none: nowhere).
    void attach(QStatusBar* bar);
    // `revealPath` empty: a plain message.
    void show(const QString& text, const QString& revealPath);

private:
    const L10nManager& l10n_;
    platform::FileReveal& reveal_;
    QPointer<QStatusBar> bar_;
    QPointer<QPushButton> action_;
    QString shownText_;
    QString revealPath_;
};

}  // namespace framewell
