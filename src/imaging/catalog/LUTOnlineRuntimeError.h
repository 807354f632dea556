#pragma once

#include <QString>

namespace framewell {

// Failures of the catalog's network path and disk cache that are not about
// a document's content.
enum class LUTOnlineRuntimeError {
    notPublished,        // the catalog service has published no catalog yet
    invalidResponse,     // a request or answer outside what the catalog allows
    storageUnavailable,  // the disk cache cannot be used safely
};

// For the log: the case's name.
QString describe(LUTOnlineRuntimeError error);

}  // namespace framewell
