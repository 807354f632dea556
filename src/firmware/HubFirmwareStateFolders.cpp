#include "firmware/HubFirmwareStateFolders.h"

namespace framewell::HubFirmwareStateFolders {

QString parentFolder(const QString& dataHome) { return dataHome + QLatin1Char('/') + parentFolderName; }

}  // namespace framewell::HubFirmwareStateFolders
