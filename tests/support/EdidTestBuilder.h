#pragma once

// Builds EDIDs byte by byte for tests: a VESA E-EDID base block with chosen
// identity, descriptors and checksum, and CTA-861 extension blocks.

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <initializer_list>

namespace framewell::test {

struct TimingValues {
    int pixelClock10kHz = 0;
    int hActive = 0;
    int hBlank = 0;
    int hFront = 0;
    int hSync = 0;
    int vActive = 0;
    int vBlank = 0;
    int vFront = 0;
    int vSync = 0;
    int widthMm = 0;
    int heightMm = 0;
    bool interlaced = false;
};

// CTA-861 VIC 16: 1920x1080 at 60 Hz, 148.5 MHz.
inline TimingValues timing1080p60() {
    return {14850, 1920, 280, 88, 44, 1080, 45, 4, 5, 527, 296, false};
}

// Every field with bits above the low byte (or nibble) set, so a packing
// mistake in any upper-bit field shows.
inline TimingValues timingWithUpperBits() {
    return {59400, 3840, 700, 300, 260, 2160, 90, 20, 17, 1209, 680, false};
}

inline void putChecksum(QByteArray& bytes, qsizetype blockStart, bool valid = true) {
    int sum = 0;
    for (qsizetype i = blockStart; i < blockStart + 127; ++i) {
        sum += static_cast<unsigned char>(bytes[i]);
    }
    const int checksum = (256 - sum % 256) % 256;
    bytes[blockStart + 127] = static_cast<char>(valid ? checksum : (checksum + 1) % 256);
}

class CtaBlockBuilder {
public:
    CtaBlockBuilder& revision(int value) {
        revision_ = value;
        return *this;
    }
    CtaBlockBuilder& dataBlock(int tag, const QByteArray& payload) {
        collection_.append(static_cast<char>(tag << 5 | payload.size()));
        collection_.append(payload);
        return *this;
    }
    CtaBlockBuilder& audio() { return dataBlock(1, QByteArray::fromHex("097f07")); }
    CtaBlockBuilder& video(std::initializer_list<int> vics) {
        QByteArray payload;
        for (int vic : vics) {
            payload.append(static_cast<char>(vic));
        }
        return dataBlock(2, payload);
    }
    // HDMI 1.4 VSDB: OUI 00-0C-03, physical address 1.0.0.0, flags, max TMDS in 5 MHz steps.
    CtaBlockBuilder& hdmi14(int maxTmdsByte) {
        QByteArray payload = QByteArray::fromHex("030c00100000");
        payload.append(static_cast<char>(maxTmdsByte));
        return dataBlock(3, payload);
    }
    // HDMI Forum VSDB: OUI C4-5D-D8, version 1, max TMDS character rate in 5 MHz steps.
    CtaBlockBuilder& hdmiForum(int maxTmdsByte) {
        QByteArray payload = QByteArray::fromHex("d85dc401");
        payload.append(static_cast<char>(maxTmdsByte));
        payload.append(QByteArray::fromHex("0000"));
        return dataBlock(3, payload);
    }
    CtaBlockBuilder& extended(int extendedTag, const QByteArray& rest = QByteArray::fromHex("0000")) {
        QByteArray payload;
        payload.append(static_cast<char>(extendedTag));
        payload.append(rest);
        return dataBlock(7, payload);
    }
    // Writes byte 2 as given instead of where the collection ends.
    CtaBlockBuilder& dtdOffset(int value) {
        dtdOffset_ = value;
        return *this;
    }
    CtaBlockBuilder& checksumValid(bool valid) {
        checksumValid_ = valid;
        return *this;
    }
    // An 18-byte display descriptor in the detailed-timing area after the
    // data blocks, its 13 text bytes written as the base block writes them.
    CtaBlockBuilder& textDescriptor(int tag, const QByteArray& text) {
        descriptors_.append(displayDescriptor(tag, text));
        return *this;
    }

    // 18 bytes: 00 00 00 tag 00, then `text` ended by 0x0A and padded with blanks.
    static QByteArray displayDescriptor(int tag, const QByteArray& text) {
        QByteArray d(5, '\0');
        d[3] = static_cast<char>(tag);
        QByteArray payload = text.left(13);
        if (payload.size() < 13) {
            payload.append('\n');
        }
        while (payload.size() < 13) {
            payload.append(' ');
        }
        return d + payload;
    }

    QByteArray build() const {
        QByteArray block(128, '\0');
        block[0] = 0x02;
        block[1] = static_cast<char>(revision_);
        block[2] = static_cast<char>(dtdOffset_ >= 0 ? dtdOffset_ : 4 + collection_.size());
        block[3] = static_cast<char>(0x70);  // underscan, basic audio, YCbCr 4:4:4
        const QByteArray body = collection_ + descriptors_;
        for (qsizetype i = 0; i < body.size() && 4 + i < 127; ++i) {
            block[4 + i] = body[i];
        }
        putChecksum(block, 0, checksumValid_);
        return block;
    }

private:
    int revision_ = 3;
    int dtdOffset_ = -1;
    bool checksumValid_ = true;
    QByteArray collection_;
    QByteArray descriptors_;
};

// A DisplayID 1.3 extension block holding one Product Identification data
// block (maker "DEL", product 0x4321, `serial`, week 10 of 2022, `name`),
// with a valid section checksum and a valid block checksum.
inline QByteArray displayIdBlock(std::uint32_t serial, const QByteArray& name) {
    QByteArray payload = QByteArray("DEL") + QByteArray::fromHex("2143");
    for (int i = 0; i < 4; ++i) {
        payload.append(static_cast<char>(serial >> (8 * i) & 0xFF));
    }
    payload.append(static_cast<char>(10));
    payload.append(static_cast<char>(22));
    payload.append(static_cast<char>(name.size()));
    payload.append(name);
    QByteArray dataBlock;
    dataBlock.append('\0');  // Product Identification
    dataBlock.append('\0');  // revision
    dataBlock.append(static_cast<char>(payload.size()));
    dataBlock.append(payload);

    QByteArray block(128, '\0');
    block[0] = 0x70;
    block[1] = 0x13;  // version 1.3
    block[2] = static_cast<char>(dataBlock.size());
    block[3] = 0x00;  // extension section
    block[4] = 0x00;
    for (qsizetype i = 0; i < dataBlock.size(); ++i) {
        block[5 + i] = dataBlock[i];
    }
    int sum = 0;
    for (qsizetype i = 1; i < 5 + dataBlock.size(); ++i) {
        sum += static_cast<unsigned char>(block[i]);
    }
    block[5 + dataBlock.size()] = static_cast<char>((256 - sum % 256) % 256);
    putChecksum(block, 0);
    return block;
}

class EdidBuilder {
public:
    EdidBuilder() : bytes_(128, '\0') {
        const char header[] = {0x00, '\xff', '\xff', '\xff', '\xff', '\xff', '\xff', 0x00};
        for (int i = 0; i < 8; ++i) {
            bytes_[i] = header[i];
        }
        manufacturer("DEL");
        productCode(0x1234);
        set(18, 1).set(19, 3);
        set(20, 0x80).set(21, 53).set(22, 30).set(23, 120).set(
            24, 0x0A);  // digital, 53x30 cm, gamma 2.2, RGB, preferred timing
        for (int i = 38; i < 54; ++i) {
            set(i, 0x01);  // unused standard timings
        }
        for (int slot = 0; slot < 4; ++slot) {
            set(54 + 18 * slot + 3, 0x10);  // dummy descriptors
        }
    }

    EdidBuilder& set(int index, int value) {
        bytes_[index] = static_cast<char>(value);
        return *this;
    }
    EdidBuilder& manufacturer(const char* code) {
        const int word = (code[0] - 64) << 10 | (code[1] - 64) << 5 | (code[2] - 64);
        return set(8, word >> 8).set(9, word & 0xFF);
    }
    EdidBuilder& productCode(int code) { return set(10, code & 0xFF).set(11, code >> 8); }
    EdidBuilder& serialNumber(std::uint32_t serial) {
        for (int i = 0; i < 4; ++i) {
            set(12 + i, static_cast<int>(serial >> (8 * i) & 0xFF));
        }
        return *this;
    }
    EdidBuilder& made(int week, int yearByte) { return set(16, week).set(17, yearByte); }
    EdidBuilder& version(int major, int minor) { return set(18, major).set(19, minor); }
    EdidBuilder& extensionCount(int count) { return set(126, count); }

    EdidBuilder& timing(int slot, const TimingValues& t) {
        const int at = 54 + 18 * slot;
        const int d[18] = {
            t.pixelClock10kHz & 0xFF,
            t.pixelClock10kHz >> 8,
            t.hActive & 0xFF,
            t.hBlank & 0xFF,
            (t.hActive >> 8) << 4 | t.hBlank >> 8,
            t.vActive & 0xFF,
            t.vBlank & 0xFF,
            (t.vActive >> 8) << 4 | t.vBlank >> 8,
            t.hFront & 0xFF,
            t.hSync & 0xFF,
            (t.vFront & 0x0F) << 4 | (t.vSync & 0x0F),
            (t.hFront >> 8) << 6 | (t.hSync >> 8) << 4 | (t.vFront >> 4) << 2 | t.vSync >> 4,
            t.widthMm & 0xFF,
            t.heightMm & 0xFF,
            (t.widthMm >> 8) << 4 | t.heightMm >> 8,
            0,
            0,
            (t.interlaced ? 0x80 : 0x00) | 0x1E,  // digital separate sync, both polarities positive
        };
        for (int i = 0; i < 18; ++i) {
            set(at + i, d[i]);
        }
        return *this;
    }
    // A display descriptor whose 13 text bytes hold `text`, ended by 0x0A
    // and padded with blanks as the standard writes it.
    EdidBuilder& text(int slot, int tag, const QByteArray& text) {
        const int at = 54 + 18 * slot;
        for (int i = 0; i < 5; ++i) {
            set(at + i, 0);
        }
        set(at + 3, tag);
        QByteArray payload = text.left(13);
        if (payload.size() < 13) {
            payload.append('\n');
        }
        while (payload.size() < 13) {
            payload.append(' ');
        }
        for (int i = 0; i < 13; ++i) {
            bytes_[at + 5 + i] = payload[i];
        }
        return *this;
    }
    EdidBuilder& rangeLimits(int slot, int minV, int maxV, int minH, int maxH, int maxClock10MHz, int offsetFlags = 0) {
        const int at = 54 + 18 * slot;
        const int d[18] = {0,    0,    0,    0xFD, offsetFlags, minV, maxV, minH, maxH, maxClock10MHz,
                           0x01, 0x0A, 0x20, 0x20, 0x20,        0x20, 0x20, 0x20};  // range limits only
        for (int i = 0; i < 18; ++i) {
            set(at + i, d[i]);
        }
        return *this;
    }
    EdidBuilder& checksumValid(bool valid) {
        checksumValid_ = valid;
        return *this;
    }
    EdidBuilder& append(const QByteArray& block) {
        extensions_.append(block);
        return *this;
    }

    QByteArray build() const {
        QByteArray out = bytes_;
        putChecksum(out, 0, checksumValid_);
        for (const QByteArray& block : extensions_) {
            out.append(block);
        }
        return out;
    }

private:
    QByteArray bytes_;
    bool checksumValid_ = true;
    QList<QByteArray> extensions_;
};

// The three fixtures most tests start from.
//
// A 1.3 monitor: 1080p60 preferred timing, name, serial text and range limits.
inline EdidBuilder monitor13() {
    return EdidBuilder()
        .manufacturer("DEL")
        .productCode(0xA0B1)
        .serialNumber(0x31323334)
        .made(12, 30)
        .version(1, 3)
        .timing(0, timing1080p60())
        .text(1, 0xFC, "DELL U2720Q")
        .text(2, 0xFF, "CN0ABC123XYZ")
        .rangeLimits(3, 24, 76, 30, 140, 60);
}

// A 1.4 monitor that announces one extension block and has a bad checksum.
// Its range limits use the 1.4 offsets (maximum vertical and both
// horizontal rates + 255).
inline EdidBuilder monitor14BadChecksum() {
    return EdidBuilder()
        .manufacturer("GSM")
        .productCode(0x5B09)
        .serialNumber(0x00BC614E)
        .made(40, 31)
        .version(1, 4)
        .set(20, 0xB5)  // digital, 10 bits per colour, DisplayPort
        .set(24, 0x3A)
        .timing(0, timingWithUpperBits())
        .timing(1, timing1080p60())
        .text(2, 0xFC, "LG HDR 4K")
        .rangeLimits(3, 40, 10, 10, 40, 60, 0x0E)
        .extensionCount(1)
        .checksumValid(false);
}

// The first 100 bytes of the 1.3 monitor.
inline QByteArray truncatedEdid() {
    return monitor13().build().left(100);
}

}  // namespace framewell::test
