#pragma once

#include <QString>

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

namespace framewell::platform {

// One audio input (a PulseAudio source) as the sound server describes it.
// Properties the server does not give read as empty text or 0.
struct AudioSource {
    QString name;         // the source name: its identity on the server
    QString description;  // the human-readable name
    bool isMonitor = false;  // the monitor of an output (what a sink plays)
    QString bus;          // "device.bus": "usb", "pci", "bluetooth", ...
    QString busPath;      // "device.bus_path"
    QString sysfsPath;    // "sysfs.path", below /sys
    int vendorID = 0;     // "device.vendor.id", hexadecimal on the server
    int productID = 0;    // "device.product.id"
    QString serial;       // "device.serial"; identifies one unit, never log it
    // USB location id of the device behind the source, in the shape of
    // UsbDevices::locationIdFor; 0 when the source does not sit on USB or
    // its place in the USB tree cannot be read.
    quint32 usbLocationID = 0;

    friend bool operator==(const AudioSource&, const AudioSource&) = default;
};

// The inputs of the sound server and its default input.
struct AudioSourceList {
    std::vector<AudioSource> sources;  // in the server's order
    QString defaultSourceName;         // empty when the server names none

    friend bool operator==(const AudioSourceList&, const AudioSourceList&) = default;
};

// One audio output (a PulseAudio sink) as the sound server describes it.
struct AudioOutput {
    std::uint32_t index = 0;  // the server's object index; valid while the sink exists
    QString name;             // the sink name: its identity on the server
    QString description;      // the human-readable name; may be empty

    friend bool operator==(const AudioOutput&, const AudioOutput&) = default;
};

// The outputs of the sound server and its default output.
struct AudioOutputList {
    std::vector<AudioOutput> outputs;  // in the server's order
    QString defaultOutputName;         // empty when the server names none

    friend bool operator==(const AudioOutputList&, const AudioOutputList&) = default;
};

struct AudioDevicesError {
    QString message;  // why the sound server could not be asked
};

// Lists the audio inputs and outputs of the system. Every call asks afresh.
class AudioDevices {
public:
    virtual ~AudioDevices() = default;
    virtual std::expected<AudioSourceList, AudioDevicesError> sources() const = 0;
    virtual std::expected<AudioOutputList, AudioDevicesError> outputs() const = 0;

    // USB location id from a "sysfs.path" ("/devices/pci0000:00/0000:00:14.0/
    // usb1/1-2/1-2.3/1-2.3:1.0/sound/card1" gives bus 1, devpath "2.3"): the
    // deepest "<bus>-<ports>" folder. 0 when the path holds none.
    static quint32 usbLocationFromSysfsPath(const QString& sysfsPath);
};

}  // namespace framewell::platform
