#pragma once

#include <QString>

namespace framewell::platform {

// Opens a folder in the desktop's file manager. Main thread; returns at once
// and reports no failure (the file manager answers later or never).
class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    virtual void openFolder(const QString& folderPath) = 0;

    // The desktop's own: the folder's file URL handed to the desktop's opener.
    static DesktopShell& system();
};

}  // namespace framewell::platform
