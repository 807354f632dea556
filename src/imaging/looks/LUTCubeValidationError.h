#pragma once

#include <QString>

namespace framewell {

// Why a .cube file was refused: a short snake-case category such as
// "row_count". Not shown to the user; callers map every category to one
// status. Equal when the categories are.
struct LUTCubeValidationError {
    QString category;

    bool operator==(const LUTCubeValidationError&) const = default;
};

}  // namespace framewell
