#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace framewell {

// What the display identification data that the capture chip presents to
// the source says about the "monitor". No equality of its own.
struct EDIDInfo {
    std::optional<QString> monitorName;     // absent when the data names none
    std::optional<QString> manufacturerID;  // absent when unknown
    QStringList supportedResolutions;       // labels in the data's own order
    QString displayType;
};

}  // namespace framewell
