#pragma once

#include <QString>
#include <QStringList>

namespace framewell {

// Where the hub firmware worker keeps its state: sub-folders of "RavikStudio"
// in the user's application support (XDG data) folder. The worker owns the
// content; others only copy it (diagnostic bundles).
namespace HubFirmwareStateFolders {

inline const QString parentFolderName = QStringLiteral("RavikStudio");
inline const QString mappingLabFolderName = QStringLiteral("HubFirmwareMappingLab-20261111");
inline const QString productionFolderName = QStringLiteral("HubFirmware");

// "<data home>/RavikStudio", where <data home> is the user's application
// support base (the parent of the application's own data folder).
QString parentFolder(const QString& dataHome);

}  // namespace HubFirmwareStateFolders

}  // namespace framewell
