#pragma once

// The test side of the emulated V4L2 driver: a fake system root holding
// <root>/dev/videoN placeholders and the sysfs tree the enumeration reads,
// with the preloaded driver answering for those nodes.

#include "v4l2emu.h"

#include "support/FileFixtures.h"
#include "support/TempDir.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace framewell::test {

class V4l2Emulation {
public:
    // Where a node's sysfs entry lives: USB models under a USB device with
    // vendor and product ids, the PCIe card under its PCI function, the
    // loopback node under the virtual devices.
    struct Usb {
        QString port;  // "1", "2": the device is 3-<port>
        QByteArray vendor;
        QByteArray product;
        QByteArray name;
    };

    V4l2Emulation() {
        add_ = resolve<decltype(&v4l2emu_add_device)>("v4l2emu_add_device");
        script_ = resolve<decltype(&v4l2emu_script)>("v4l2emu_script");
        unplug_ = resolve<decltype(&v4l2emu_unplug)>("v4l2emu_unplug");
        setJpeg_ = resolve<decltype(&v4l2emu_set_jpeg)>("v4l2emu_set_jpeg");
        reset_ = resolve<decltype(&v4l2emu_reset)>("v4l2emu_reset");
        copyLog_ = resolve<decltype(&v4l2emu_copy_log)>("v4l2emu_copy_log");
        clearLog_ = resolve<decltype(&v4l2emu_clear_log)>("v4l2emu_clear_log");
        if (loaded()) {
            reset_();
            clearLog_();
        }
    }
    ~V4l2Emulation() {
        if (loaded()) reset_();
    }
    V4l2Emulation(const V4l2Emulation&) = delete;
    V4l2Emulation& operator=(const V4l2Emulation&) = delete;

    // False when the test runs without the driver preloaded (run it through
    // CTest, which sets LD_PRELOAD).
    bool loaded() const { return add_ && script_ && unplug_ && setJpeg_ && reset_ && copyLog_ && clearLog_; }

    QString root() const { return dir_.path(); }
    QString nodePath(int number) const { return QDir(root()).filePath(QStringLiteral("dev/video%1").arg(number)); }

    // Adds /dev/video<number> behaving as `model` (see v4l2emu.h).
    QString addNode(int number, const char* model) {
        const QString path = nodePath(number);
        writeFileUnder(root(), QStringLiteral("dev/video%1").arg(number), {});
        EXPECT_EQ(add_(QFile::encodeName(path).constData(), model), 0) << model;
        const QString node = QStringLiteral("video%1").arg(number);
        const QString model_ = QString::fromLatin1(model);
        if (model_ == QLatin1String("pcie-mplane")) {
            linkClassEntry(node, QStringLiteral("devices/pci0000:00/0000:00:1c.0/0000:03:00.0/video4linux/") + node);
        } else if (model_ == QLatin1String("loopback")) {
            linkClassEntry(node, QStringLiteral("devices/virtual/video4linux/") + node);
        } else {
            const bool card = model_ == QLatin1String("usb-capture-card");
            addUsb(node, card ? Usb{"2", "534d", "2109", "USB3 Video"} : Usb{"1", "046d", "0825", "HD Webcam"});
        }
        return path;
    }

    void script(const QString& path, const char* fault) {
        EXPECT_EQ(script_(QFile::encodeName(path).constData(), fault), 0) << fault;
    }
    void unplug(const QString& path) { EXPECT_EQ(unplug_(QFile::encodeName(path).constData()), 0); }

    // A JPEG picture of one colour that Motion-JPEG frames of its size carry.
    void setJpeg(int width, int height, const QColor& colour = QColor(200, 40, 40)) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        ASSERT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        setJpeg_(unsigned(width), unsigned(height), reinterpret_cast<const unsigned char*>(bytes.constData()),
                 std::size_t(bytes.size()));
    }

    QStringList log() const {
        QByteArray text(qsizetype(copyLog_(nullptr, 0)), '\0');
        copyLog_(text.data(), std::size_t(text.size()));
        return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The log lines of one node that name `call` ("VIDIOC_S_PARM", ...).
    QStringList calls(int number, const QString& call) const {
        const QString prefix = QStringLiteral("video%1 %2").arg(number).arg(call);
        QStringList lines;
        for (const QString& line : log())
            if (line.startsWith(prefix + QLatin1Char(' '))) lines << line;
        return lines;
    }
    void clearLog() { clearLog_(); }

private:
    template <typename F>
    static F resolve(const char* name) {
        return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    }

    void linkClassEntry(const QString& node, const QString& sysPath) {
        writeFileUnder(root(), QStringLiteral("sys/") + sysPath + QStringLiteral("/name"), "node\n");
        makeSymlinkUnder(root(), QStringLiteral("sys/class/video4linux/") + node, QStringLiteral("../../") + sysPath);
    }

    void addUsb(const QString& node, const Usb& usb) {
        const QString device = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb3/3-") + usb.port;
        for (const auto& [name, value] : std::vector<std::pair<QString, QByteArray>>{
                 {"idVendor", usb.vendor}, {"idProduct", usb.product}, {"busnum", "3"}, {"devpath", usb.port.toLatin1()},
                 {"speed", "5000"}, {"removable", "removable"}, {"product", usb.name}}) {
            writeFileUnder(root(), QStringLiteral("sys/") + device + QLatin1Char('/') + name, value + '\n');
        }
        const QString interface = device + QStringLiteral("/3-") + usb.port + QStringLiteral(":1.0");
        writeFileUnder(root(), QStringLiteral("sys/") + interface + QStringLiteral("/bInterfaceClass"), "0e\n");
        linkClassEntry(node, interface + QStringLiteral("/video4linux/") + node);
    }

    TempDir dir_;
    decltype(&v4l2emu_add_device) add_ = nullptr;
    decltype(&v4l2emu_script) script_ = nullptr;
    decltype(&v4l2emu_unplug) unplug_ = nullptr;
    decltype(&v4l2emu_set_jpeg) setJpeg_ = nullptr;
    decltype(&v4l2emu_reset) reset_ = nullptr;
    decltype(&v4l2emu_copy_log) copyLog_ = nullptr;
    decltype(&v4l2emu_clear_log) clearLog_ = nullptr;
};

// Fails the test at once when the driver is not preloaded.
#define REQUIRE_V4L2_EMULATION(emulation) \
    ASSERT_TRUE((emulation).loaded()) << "run through ctest: the emulated driver needs LD_PRELOAD"

}  // namespace framewell::test
