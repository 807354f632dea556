#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace framewell {

// One 18-byte detailed timing descriptor of VESA E-EDID 1.3/1.4.
struct EdidDetailedTiming {
    int pixelClock10kHz = 0;  // bytes 0-1, little-endian, in 10 kHz units
    int hActive = 0;
    int hBlank = 0;
    int vActive = 0;
    int vBlank = 0;
    int hSyncOffset = 0;  // front porch
    int hSyncWidth = 0;
    int vSyncOffset = 0;
    int vSyncWidth = 0;
    int widthMm = 0;  // image size
    int heightMm = 0;
    int hBorder = 0;
    int vBorder = 0;
    bool interlaced = false;  // byte 17 bit 7

    double pixelClockMHz() const;
    // Pixel clock over (h_active + h_blank)·(v_active + v_blank); 0 when that is 0.
    double refreshHz() const;
};

// Display range limits descriptor (tag 0xFD). EDID 1.4's rate offsets
// (byte 4) are applied; for 1.3 that byte is reserved and ignored.
struct EdidRangeLimits {
    int minVerticalHz = 0;
    int maxVerticalHz = 0;
    int minHorizontalKHz = 0;
    int maxHorizontalKHz = 0;
    int maxPixelClockMHz = 0;  // byte 9 in 10 MHz steps
};

// What the first CTA-861 extension's data block collection declares.
struct EdidCtaCapabilities {
    bool hasHdrStaticMetadata = false;
    bool hasHdmiForumVsdb = false;
    bool hasYcbcr420 = false;
    bool hasAudioBlock = false;
    int hdmi14MaxTmdsMHz = 0;    // 0 when absent
    int hdmi20MaxTmdsMHz = 0;    // 0 when absent
    std::vector<int> videoVics;  // every code, in block order
};

// A decoded EDID: the base block and the first CTA-861 extension.
struct EdidInfo {
    static constexpr qsizetype blockSize = 128;

    bool headerValid = false;
    QString manufacturerPnp;        // three letters from bytes 8-9
    quint16 vendorIdRaw = 0;        // bytes 8-9, big-endian
    quint16 productCode = 0;        // bytes 10-11, little-endian
    quint32 serialNumber = 0;       // bytes 12-15, little-endian
    int manufactureWeek = 0;        // byte 16 (0xFF marks a model year in 1.4)
    int manufactureYear = 0;        // byte 17 + 1990
    int version = 0;                // byte 18
    int revision = 0;               // byte 19
    int extensionBlockCount = 0;    // byte 126
    bool block0ChecksumOk = false;  // bytes 0-127 sum to 0 modulo 256

    // The first descriptor slot when it holds a timing (pixel clock not 0).
    std::optional<EdidDetailedTiming> preferredTiming;
    // Every timing among the four descriptor slots of the base block, in order.
    std::vector<EdidDetailedTiming> detailedTimings;
    std::optional<QString> monitorName;          // tag 0xFC; a later one replaces an earlier one
    std::optional<QString> serialText;           // tag 0xFF, same rules as the name
    std::optional<EdidRangeLimits> rangeLimits;  // tag 0xFD

    // Present only when there are 256 bytes or more and byte 128 is 0x02.
    std::optional<bool> block1ChecksumOk;
    std::optional<int> ceaRevision;
    std::optional<EdidCtaCapabilities> cea;

    QStringList compatibilityRisks;
    bool isChipDefault = false;
    QString recommendedPreset;  // "chip_default_fallback", "safe_sdr8" or "standard"

    // Nothing when there are fewer than 128 bytes. A bad header or checksum
    // does not stop the decode.
    static std::optional<EdidInfo> parse(const QByteArray& bytes);
};

struct PnpManufacturer {
    QString name;
    bool matched = false;
};

// The short maker name of a PNP id from the built-in table (upper-cased
// before the look-up), or "Unknown (<code>)" and false.
PnpManufacturer pnpManufacturerName(const QString& code);

// The EDID as a report dictionary: always "raw_len" and "raw_hex"; under 128
// bytes only "parse_error" besides them; otherwise the identity, checksum,
// timing, name, CTA-861 capability, risk and preset keys.
QJsonObject parseEDID(const QByteArray& bytes);

// A copy of the EDID without anything that identifies the single unit, in
// every block: the base block's serial number (bytes 12-15), the text of
// every serial-number descriptor (tag 0xFF) in the base block and among the
// detailed timing descriptors of CTA-861 extension blocks, and the serial
// number of DisplayID product identification blocks are zeroed. Each changed
// block's checksum byte (and a DisplayID section's own checksum) is
// recomputed so that the sum modulo 256 is what it was: a valid checksum
// stays valid, an invalid one stays invalid by the same amount, and the new
// byte says nothing about the removed serial. A base block shorter than 128
// bytes is redacted as far as it reaches and has no checksum to fix; a
// partial extension block is left as it is.
QByteArray redactEdidSerialNumbers(const QByteArray& edid);

// Sort rank of an EDID entry's "connection_role"; unknown roles rank 2.
int edidRoleRank(const QString& role);

struct DisplayEdidReportOptions {
    QString root = QStringLiteral("/");  // file-system root the displays are read under
    const platform::Clock* clock = &platform::Clock::system();
    // Leaves out every display serial number: "serial_number" of the active
    // displays, and the serial fields inside each "raw_hex"
    // (see redactEdidSerialNumbers). Use this form for anything uploaded.
    bool redactSerialNumbers = false;
};

// Which displays the machine drives and what their EDIDs declare, read from
// the kernel's DRM connectors. Never fails: whatever cannot be read is left
// out. Keeps no state; safe on any thread.
//
// The connectors' sysfs view has no "main display" and no current mode, so
// active-display entries carry no "is_main" and no "mode_pixel_width",
// "mode_pixel_height" or "mode_refresh_hz"; "pixels_wide"/"pixels_high" are
// the connector's first (preferred) mode. A display without a readable EDID
// has no "vendor_number", "model_number" or "serial_number", and one on a
// kernel without "connector_id" has no "display_id". Every EDID entry comes
// from a connector: "source_class" "drm", "source_property" "edid" and
// "location" the connector's name ("card0-HDMI-A-1").
QJsonObject collectDisplayEDIDReport();
QJsonObject collectDisplayEDIDReport(const DisplayEdidReportOptions& options);

}  // namespace framewell
