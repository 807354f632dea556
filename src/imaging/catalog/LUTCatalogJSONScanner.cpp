#include "imaging/catalog/LUTCatalogJSONScanner.h"

#include "platform/json/JsonReader.h"

namespace framewell {

std::expected<platform::JsonValue, LUTOnlineCatalogFailure> LUTCatalogJSONScanner::parse(QByteArrayView document,
                                                                                       qsizetype maximumBytes,
                                                                                       qsizetype maximumValues) {
    using Code = platform::JsonReadError::Code;
    auto value = platform::JsonReader::read(document, {maximumBytes, maximumDepth, maximumValues});
    if (value) {
        return std::move(*value);
    }
    const auto reason = [](Code code) -> const char* {
        switch (code) {
        case Code::size:
            return "JSON size";
        case Code::bounds:
            return "JSON bounds";
        case Code::syntax:
            return "JSON syntax";
        case Code::emptyToken:
            return "JSON literal";
        case Code::unterminatedString:
            return "JSON string";
        case Code::duplicateKey:
            return "duplicate JSON key";
        case Code::trailingBytes:
            return "JSON trailing bytes";
        case Code::invalidLiteral:
        case Code::numberOutOfRange:
        case Code::invalidEscape:
        case Code::controlCharacter:
        case Code::invalidUtf8:
        case Code::scalarDocument:
            break;
        }
        return nullptr;
    }(value.error().code);
    // Built in place: moving a variant that can hold a QString makes GCC's
    // optimiser see members of the inactive alternative as read.
    using Result = std::expected<platform::JsonValue, LUTOnlineCatalogFailure>;
    if (reason == nullptr) {
        return Result(std::unexpect, std::in_place_type<platform::JsonReadError>, value.error());
    }
    return Result(std::unexpect, std::in_place_type<LUTOnlineCatalogError>,
                  LUTOnlineCatalogError::invalid(QString::fromLatin1(reason)));
}

}  // namespace framewell
