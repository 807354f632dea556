// A preset file from another program, another version or a damaged disk:
// importing it either refuses it with an error or gives a profile fit to use
// at once (valid, enabled, a real preset, no compare view, no rotation) that
// exports and imports again unchanged. Input: the file, then optionally a NUL
// and the name to export it under.

#include "FuzzInput.h"

#include "imaging/enhancement/EnhancementPresetDocument.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

using framewell::EnhancementCompareMode;
using framewell::EnhancementPreset;
using framewell::EnhancementPresetDocument;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Pair input = fuzz::split(fuzz::bytes(data, size));
    const auto decoded = EnhancementPresetDocument::decode(input.first);
    if (!decoded)
        return 0;
    fuzz::require(decoded->isValid(), "an imported profile is valid");
    fuzz::require(decoded->enabled, "an imported profile is enabled");
    fuzz::require(decoded->preset != EnhancementPreset::off, "an imported profile is never preset off");
    fuzz::require(decoded->compareMode == EnhancementCompareMode::off, "an imported profile has no compare view");
    fuzz::require(decoded->rotationQuarterTurns == 0, "an imported profile is not rotated");

    const QString name = QString::fromUtf8(input.second);
    const auto encoded = EnhancementPresetDocument::encode(*decoded, name, QDateTime::fromSecsSinceEpoch(0));
    fuzz::require(encoded.has_value(), "an imported profile exports");
    const QJsonObject document = QJsonDocument::fromJson(*encoded).object();
    fuzz::require(document.value(QStringLiteral("name")).toString() == name, "the name is written as given");
    const auto again = EnhancementPresetDocument::decode(*encoded);
    fuzz::require(again.has_value(), "an exported profile imports");
    fuzz::require(*again == *decoded, "an imported profile survives an export and a second import");
    return 0;
}
