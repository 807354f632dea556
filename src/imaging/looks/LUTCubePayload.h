#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace framewell {

// An accepted .cube file: its look as canonical data, and what the import
// shows of the file.
struct LUTCubePayload {
    QByteArray canonicalData;
    // The TITLE value; absent without a TITLE line, never empty when present.
    std::optional<QString> title;
    int dimension = 0;
    // The whole input's byte count, a byte-order mark included.
    qsizetype sourceByteSize = 0;

    bool operator==(const LUTCubePayload&) const = default;
};

}  // namespace framewell
