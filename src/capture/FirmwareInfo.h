#pragma once

#include <QString>

#include <optional>

namespace framewell {

// The capture chip's firmware summary. No equality of its own.
struct FirmwareInfo {
    std::optional<QString> buildDate;   // the build date found in the image
    std::optional<QString> sha256;      // hexadecimal digest of the firmware image
    std::optional<QString> rawDumpURL;  // local path of a raw dump of the chip's flash memory
    bool isValid = false;               // whether the facts above could be read from a valid image
    int codeLength = 0;                 // length of the firmware code
};

}  // namespace framewell
