// What hardware says about itself: EDID blocks, and the identity strings the
// kernel shows for USB devices, display connectors and device events. The
// first byte picks the input:
//  0: an EDID: its decode, its report and its serial-free copy;
//  1: a USB device folder, its attribute values separated by NUL (idVendor,
//     idProduct, manufacturer, product, serial, busnum, devpath, speed,
//     bInterfaceClass), read as a sysfs tree and matched to a video device;
//  2: a DRM connector folder (status, enabled, connector_id, modes, then the
//     rest is the EDID), read as a sysfs tree into the display report;
//  3: a device event's fields (subsystem, devtype, action, devnode, syspath,
//     the PRODUCT property) and a connector name.
// What they must get: no crash, values in their own ranges, ids that a
// device's own unique and model ids give back, and no serial number in the
// redacted forms.

#include "FuzzInput.h"

#include "app/diagnostics/DisplayEdidReport.h"
#include "capture/USBRegistryIdentity.h"
#include "platform/DrmDisplays.h"
#include "platform/capture/DeviceMonitor.h"
#include "platform/usb/UsbDevices.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

using namespace framewell;

namespace {

QList<QByteArray> fields(const QByteArray& input, qsizetype count) {
    QList<QByteArray> parts;
    QByteArray rest = input;
    while (parts.size() + 1 < count) {
        const fuzz::Pair pair = fuzz::split(rest);
        parts.append(pair.first);
        rest = pair.second;
    }
    parts.append(rest);
    return parts;
}

void write(const QString& folder, const char* name, const QByteArray& bytes) {
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + QLatin1String(name));
    fuzz::require(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), "scratch file written");
}

int checksumOf(const QByteArray& bytes, qsizetype start) {
    int sum = 0;
    for (qsizetype i = start; i < start + EdidInfo::blockSize; ++i)
        sum += static_cast<unsigned char>(bytes[i]);
    return sum % 256;
}

void checkEdid(const QByteArray& edid) {
    const std::optional<EdidInfo> info = EdidInfo::parse(edid);
    const QJsonObject report = parseEDID(edid);
    fuzz::require(report.value(QStringLiteral("raw_len")).toInteger() == edid.size(), "the report gives the length");
    fuzz::require(info.has_value() == (edid.size() >= EdidInfo::blockSize), "only a short EDID is refused");
    fuzz::require(report.contains(QStringLiteral("parse_error")) == !info, "a refusal is reported as an error");
    if (info) {
        fuzz::require(info->detailedTimings.size() <= 4, "at most the four descriptor slots");
        fuzz::require(!info->recommendedPreset.isEmpty(), "a decoded EDID recommends a preset");
        if (info->cea)
            fuzz::require(info->cea->videoVics.size() <= 127, "the video codes fit in one block");
    }

    const QByteArray redacted = redactEdidSerialNumbers(edid);
    fuzz::require(redacted.size() == edid.size(), "redaction keeps the length");
    fuzz::require(redactEdidSerialNumbers(redacted) == redacted, "a redacted EDID has nothing left to redact");
    const qsizetype wholeBlocks = edid.size() / EdidInfo::blockSize * EdidInfo::blockSize;
    for (qsizetype start = 0; start < wholeBlocks; start += EdidInfo::blockSize)
        fuzz::require(checksumOf(redacted, start) == checksumOf(edid, start), "redaction keeps each checksum verdict");
    fuzz::require(redacted.mid(wholeBlocks) == edid.mid(wholeBlocks) || wholeBlocks == 0,
                  "a partial extension block is left as it is");
    if (const auto again = EdidInfo::parse(redacted)) {
        fuzz::require(again->serialNumber == 0 && !again->serialText, "no serial survives redaction");
        fuzz::require(again->block0ChecksumOk == info->block0ChecksumOk &&
                          again->block1ChecksumOk == info->block1ChecksumOk,
                      "redaction keeps the checksum verdicts");
        fuzz::require(again->monitorName == info->monitorName && again->productCode == info->productCode,
                      "redaction keeps what is not a serial");
    }
}

void checkUsbDevice(const QByteArray& input) {
    const QList<QByteArray> f = fields(input, 9);
    const QString root = fuzz::scratchDirectory();
    const QString folder = root + QStringLiteral("/sys/bus/usb/devices/1-2");
    const char* const names[] = {"idVendor", "idProduct", "manufacturer", "product", "serial",
                                 "busnum",   "devpath",   "speed"};
    for (qsizetype i = 0; i < 8; ++i)
        write(folder, names[i], f[i]);
    write(folder + QStringLiteral("/1-2:1.0"), "bInterfaceClass", f[8]);

    const platform::UsbDevices usb(root);
    const std::vector<platform::UsbDeviceEntry> devices = usb.devices();
    fuzz::require(devices.size() <= 1, "one device folder gives at most one device");
    if (devices.empty())
        return;
    const platform::UsbDeviceEntry& device = devices.front();
    fuzz::require(device.vendorID >= 0 && device.vendorID <= 0xFFFF && device.productID >= 0 &&
                      device.productID <= 0xFFFF,
                  "USB ids are 16 bits wide");
    fuzz::require(device.interfaceClasses.size() <= 1, "one interface folder gives at most one class");
    fuzz::require((device.locationID >> 24) == (static_cast<quint32>(device.busNumber) & 0xFFu),
                  "the location starts with the bus number");
    fuzz::require((device.speedRaw >= 0 && device.speedRaw <= 5) || device.speedRaw == platform::UsbDevices::unknownSpeedRaw,
                  "a known speed code or the unknown one");

    const QString uniqueID = platform::UsbDevices::captureUniqueId(device);
    const QString modelID = platform::UsbDevices::captureModelId(device);
    fuzz::require(uniqueID.size() == 18, "a unique id is 0x and 16 hex digits");
    platform::UsbDeviceEntry anonymous = device;
    anonymous.serial = QStringLiteral("other");
    anonymous.manufacturer.clear();
    anonymous.product.clear();
    fuzz::require(platform::UsbDevices::captureUniqueId(anonymous) == uniqueID &&
                      platform::UsbDevices::captureModelId(anonymous) == modelID,
                  "the ids never carry the serial number or the names");
    const USBIdentityPair ids{device.vendorID, device.productID};
    fuzz::require(USBRegistryIdentity::idsFromUniqueID(uniqueID, true) == ids, "a unique id gives its ids back");
    fuzz::require(USBRegistryIdentity::idsFromModelID(modelID) == ids, "a model id gives its ids back");

    fuzz::ensureCoreApplication();
    const VideoDeviceIdentity video{QString::fromUtf8(f[3]), uniqueID, modelID};
    const auto matched = USBRegistryIdentity::usbDeviceInfo(video, devices);
    fuzz::require(matched.has_value() && matched->vendorID == device.vendorID && matched->productID == device.productID,
                  "a video device finds the USB device its ids name");
    (void)USBRegistryIdentity::usbOnlyCaptureCardEvidence(devices);
}

void checkConnector(const QByteArray& input) {
    const QList<QByteArray> f = fields(input, 5);
    const QString root = fuzz::scratchDirectory();
    const QString folder = root + QStringLiteral("/sys/class/drm/card0-HDMI-A-1");
    const char* const names[] = {"status", "enabled", "connector_id", "modes", "edid"};
    for (qsizetype i = 0; i < 5; ++i)
        write(folder, names[i], f[i]);

    const std::vector<platform::DrmConnector> connectors = platform::DrmDisplays::connectors(root);
    fuzz::require(connectors.size() == 1 && connectors.front().edid == f[4], "the connector is read as written");
    if (const auto size = connectors.front().firstModeSize())
        fuzz::require(size->width() >= 0 && size->height() >= 0, "a mode size is not negative");

    DisplayEdidReportOptions options;
    options.root = root;
    options.redactSerialNumbers = true;
    const QJsonObject report = collectDisplayEDIDReport(options);
    for (const QJsonValue& display : report.value(QStringLiteral("active_displays")).toArray())
        fuzz::require(!display.toObject().contains(QStringLiteral("serial_number")), "no serial in a redacted report");
    const QJsonArray entries = report.value(QStringLiteral("edid_entries")).toArray();
    fuzz::require(entries.size() == (f[4].isEmpty() ? 0 : 1), "one entry for a connector with an EDID");
    for (const QJsonValue& entry : entries) {
        fuzz::require(entry.toObject().value(QStringLiteral("raw_hex")).toString() ==
                          QString::fromLatin1(redactEdidSerialNumbers(f[4]).toHex()),
                      "a redacted report shows only the redacted EDID");
    }
}

void checkStrings(const QByteArray& input) {
    const QList<QByteArray> f = fields(input, 7);
    platform::DeviceEventFields event;
    event.subsystem = QString::fromUtf8(f[0]);
    event.devType = QString::fromUtf8(f[1]);
    event.action = QString::fromUtf8(f[2]);
    event.devNode = QString::fromUtf8(f[3]);
    event.sysPath = QString::fromUtf8(f[4]);
    if (const auto ids = platform::usbIdsFromProduct(QString::fromUtf8(f[5]))) {
        fuzz::require(ids->first >= 0 && ids->first <= 0xFFFF && ids->second >= 0 && ids->second <= 0xFFFF,
                      "USB ids are 16 bits wide");
        event.vendorID = ids->first;
        event.productID = ids->second;
    }
    if (const auto decided = platform::deviceEventFor(event)) {
        fuzz::require(event.action == QLatin1String("add") || event.action == QLatin1String("remove"),
                      "only arrivals and removals count");
        fuzz::require(!decided->sysPath.isEmpty() && decided->sysPath == event.sysPath, "the event keeps its path");
    }

    const QString name = QString::fromUtf8(f[6]);
    QString card;
    QString type;
    int index = 0;
    if (platform::DrmDisplays::splitConnectorName(name, card, type, index)) {
        fuzz::require(card.startsWith(QLatin1String("card")) && !type.isEmpty() && index >= 0,
                      "a connector name splits into its parts");
    }
    for (const QString& text : {name, event.sysPath}) {
        if (const auto ids = USBRegistryIdentity::idsFromUniqueID(text))
            fuzz::require(ids->vendorID >= 0 && ids->vendorID <= 0xFFFF && ids->productID >= 0 &&
                              ids->productID <= 0xFFFF,
                          "ids from a unique id are 16 bits wide");
        (void)USBRegistryIdentity::idsFromModelID(text);
        (void)platform::UsbDevices::locationIdFor(static_cast<int>(text.size()), text);
        (void)platform::UsbDevices::speedRawFromSysfs(text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Selected input = fuzz::select(data, size, 4);
    switch (input.choice) {
    case 0: checkEdid(input.rest); break;
    case 1: checkUsbDevice(input.rest); break;
    case 2: checkConnector(input.rest); break;
    default: checkStrings(input.rest); break;
    }
    return 0;
}
