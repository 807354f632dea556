#pragma once

#include <QString>

namespace framewell::platform {

// The desktop's clipboard as plain text. Main thread. Under X11 the
// application owns the clipboard after a write and answers other programs'
// reads from its event loop, so the text stays readable while it runs.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces whatever the clipboard held with `text`.
    virtual void setText(const QString& text) = 0;
    virtual QString text() const = 0;

    // The application's clipboard (QClipboard's "clipboard" selection).
    static Clipboard& system();
};

}  // namespace framewell::platform
