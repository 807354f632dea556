#pragma once

#include "platform/DesktopShell.h"

#include <QStringList>

namespace framewell::platform {

// Keeps the folders it was asked to open.
class FakeDesktopShell final : public DesktopShell {
public:
    void openFolder(const QString& folderPath) override { opened.append(folderPath); }

    QStringList opened;
};

}  // namespace framewell::platform
