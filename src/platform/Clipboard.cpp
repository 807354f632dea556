#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace framewell::platform {

namespace {

class ApplicationClipboard final : public Clipboard {
public:
    void setText(const QString& text) override {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear(QClipboard::Clipboard);
        clipboard->setText(text, QClipboard::Clipboard);
    }
    QString text() const override { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }
};

}  // namespace

Clipboard& Clipboard::system() {
    static ApplicationClipboard clipboard;
    return clipboard;
}

}  // namespace framewell::platform
