#include "imaging/catalog/LUTOnlineCatalogAdapters.h"

namespace framewell {

namespace {

template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

}  // namespace

QString describeCatalogAdapterError(const LUTOnlineCatalogAdapterError& error) {
    // File paths stay out: they may name the user's home folder.
    return std::visit(
        Overloaded{
            [](const LUTOnlineHTTPTransportError& transport) {
                const auto* runtime = std::get_if<LUTOnlineRuntimeError>(&transport);
                return QStringLiteral("transport: ") +
                       (runtime != nullptr ? describe(*runtime) : QStringLiteral("HTTP client error"));
            },
            [](const LUTOnlineDiskStoreError& storage) {
                return QStringLiteral("storage: ") +
                       std::visit(Overloaded{[](LUTOnlineRuntimeError runtime) { return describe(runtime); },
                                             [](const platform::FileError&) { return QStringLiteral("file error"); },
                                             [](const DecodeError& decode) { return decode.describe(); },
                                             [](platform::JsonWriter::Error) {
                                                 return QStringLiteral("record not serializable");
                                             }},
                                  storage);
            },
        },
        error);
}

}  // namespace framewell
