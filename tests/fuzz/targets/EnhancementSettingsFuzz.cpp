// A stored enhancement profile from another version or a damaged settings
// file: reading either refuses it or gives a profile that writes without
// error and reads back equal (the read repairs are already applied once).

#include "FuzzInput.h"

#include "imaging/enhancement/EnhancementProfile.h"
#include "platform/JsonWriter.h"

#include <QJsonDocument>
#include <QJsonObject>

using framewell::EnhancementProfile;
using framewell::platform::JsonWriter;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QJsonDocument document = QJsonDocument::fromJson(fuzz::bytes(data, size));
    if (!document.isObject())
        return 0;
    const auto decoded = EnhancementProfile::fromJson(document.object());
    if (!decoded)
        return 0;

    // Whatever was read, the per-frame questions answer without failing.
    (void)decoded->isValid();
    (void)decoded->resolvedExclusionRect();
    (void)decoded->hasActiveProcessing();
    (void)decoded->activeStageLabels(true, 2, true, true, true, true);
    fuzz::require(decoded->wave2 == decoded->wave2.normalized(), "a read profile holds an allowed multiplier");

    const auto written = JsonWriter::write(decoded->toJson());
    fuzz::require(written.has_value(), "a read profile holds only finite numbers");
    const auto again = EnhancementProfile::fromJson(QJsonDocument::fromJson(*written).object());
    fuzz::require(again.has_value(), "a written profile reads back");
    fuzz::require(*again == *decoded, "a read profile survives a write and a second read");
    return 0;
}
