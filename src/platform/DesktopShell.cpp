#include "platform/DesktopShell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace framewell::platform {

namespace {

class DesktopServicesShell final : public DesktopShell {
public:
    void openFolder(const QString& folderPath) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(folderPath).absoluteFilePath()));
    }
};

}  // namespace

DesktopShell& DesktopShell::system() {
    static DesktopServicesShell shell;
    return shell;
}

}  // namespace framewell::platform
