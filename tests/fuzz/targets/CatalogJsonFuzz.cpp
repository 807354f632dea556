// A catalog document as the strict reader sees it first: it is refused with
// a reason or read into an object or array that Qt's own JSON reader also
// accepts with as many members, within the manifest's limits.

#include "FuzzInput.h"

#include "imaging/catalog/LUTCatalogJSONScanner.h"
#include "platform/json/JsonArray.h"
#include "platform/json/JsonObject.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <variant>

using framewell::LUTCatalogJSONScanner;
using framewell::LUTOnlineCatalogError;
using framewell::platform::JsonValue;

namespace {

// Values in the tree, the top-level one included.
qsizetype countValues(const JsonValue& value) {
    qsizetype count = 1;
    for (const JsonValue& element : value.toArray()) {
        count += countValues(element);
    }
    for (const auto& member : value.toObject()) {
        count += countValues(member.second);
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = fuzz::bytes(data, size);
    const auto value = LUTCatalogJSONScanner::parse(input, LUTCatalogJSONScanner::manifestMaximumBytes,
                                                    LUTCatalogJSONScanner::manifestMaximumValues);
    if (!value) {
        if (const auto* error = std::get_if<LUTOnlineCatalogError>(&value.error())) {
            fuzz::require(error->kind == LUTOnlineCatalogError::Case::invalid && !error->reason.isEmpty(),
                          "a refused document names its reason");
        }
        return 0;
    }
    fuzz::require(value->isObject() || value->isArray(), "an accepted document is an object or an array");
    fuzz::require(countValues(*value) <= LUTCatalogJSONScanner::manifestMaximumValues,
                  "an accepted document stays within the value limit");
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(input, &error);
    fuzz::require(error.error == QJsonParseError::NoError, "what the strict reader accepts is JSON to Qt too");
    const qsizetype members = document.isObject() ? document.object().size() : document.array().size();
    fuzz::require(members == (value->isObject() ? value->toObject().size() : value->toArray().size()),
                  "both readers see the same number of top-level members");
    return 0;
}
