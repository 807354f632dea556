#pragma once

#include <QString>

#include <optional>

namespace framewell {

// The capture chip's firmware summary.
struct FirmwareInfo {
    std::optional<QString> buildDate;
    std::optional<QString> sha256;      // hexadecimal digest of the firmware image
    std::optional<QString> rawDumpURL;  // local path of a raw firmware dump
};

}  // namespace framewell
