#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace framewell::platform {

// The desktop's modal open and save panels. Main thread; each call blocks
// until the user answers. A cancelled panel gives nothing.
class FilePanels {
public:
    // A save panel that may create folders, offering `suggestedName` in the
    // folder last used, limited to files ending in one of `suffixes`
    // ("json", without the dot; the first is added when the user types none).
    struct SaveRequest {
        QString suggestedName;
        QStringList suffixes;
    };

    // An open panel for one existing file (no folders), limited to files
    // ending in one of `suffixes`.
    struct OpenRequest {
        QStringList suffixes;
    };

    virtual ~FilePanels() = default;

    // The absolute path chosen, or nothing when the user cancelled.
    virtual std::optional<QString> runSavePanel(const SaveRequest& request) = 0;
    virtual std::optional<QString> runOpenPanel(const OpenRequest& request) = 0;

    // The panels of the desktop (Qt's file dialogs).
    static FilePanels& system();
};

}  // namespace framewell::platform
