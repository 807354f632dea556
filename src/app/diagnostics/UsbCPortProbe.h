#pragma once

#include "platform/TypeCPorts.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace framewell {

// Finds USB-C connectors where something is attached (and possibly powered)
// but no USB device came up on the bus: a charge-only cable, or a device that
// did not enumerate. Each such port is described as "USB-C " followed by its
// kernel name ("USB-C port1"), in port order. Never fails: an empty list means
// no such port, or nothing readable.
//
// A port counts only when the kernel says so for certain: the partner is
// attached, and either the connector's USB ports are known and none has an
// enumerated device, or the partner is an analog audio accessory (no USB
// data at all). Where the firmware does not describe the connector's wiring
// and the kernel links no device to the partner, the port is not listed.
QStringList listUSBCPortConnections(const QString& root = QStringLiteral("/"));
QStringList listUSBCPortConnections(const std::vector<platform::TypeCPort>& ports);

// Whether a USB device is enumerated behind the port: true, false, or
// nothing when sysfs does not tell.
std::optional<bool> usbDataEnumerated(const platform::TypeCPort& port);

}  // namespace framewell
