#include "enhance/enhancement/EnhancementExtentChain.h"

#include <QStringList>

namespace framewell {

namespace {

QString sizeText(const SpatialPreviewExtent& extent) {
    return QString::number(extent.width) + QChar(0x00D7) + QString::number(extent.height);
}

}  // namespace

QString extentChainDescription(const EnhancementLiveTelemetry& telemetry) {
    QStringList sizes{sizeText(telemetry.sourceExtent)};
    if (telemetry.intermediateExtent) {
        sizes.append(sizeText(*telemetry.intermediateExtent));
    }
    sizes.append(sizeText(telemetry.workingExtent));
    sizes.append(sizeText(telemetry.outputExtent));
    return sizes.join(QStringLiteral(" \u2192 "));
}

}  // namespace framewell
