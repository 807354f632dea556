#include "platform/SystemInfo.h"

#include "platform/FileOps.h"

#include <QStringList>

#include <unistd.h>

#include <cmath>

namespace framewell::platform {

namespace {

QString underRoot(const QString& root, const char* relative) {
    QString path = root;
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    return path + QLatin1String(relative);
}

// The file's text, or nothing when it cannot be read.
QString readText(const QString& root, const char* relative) {
    auto bytes = files::readAll(underRoot(root, relative));
    return bytes ? QString::fromUtf8(*bytes) : QString();
}

// Splits "key<separator>value" at the first separator, both sides trimmed.
bool splitField(const QString& line, QChar separator, QString& key, QString& value) {
    const qsizetype at = line.indexOf(separator);
    if (at < 0) {
        return false;
    }
    key = line.left(at).trimmed();
    value = line.mid(at + 1).trimmed();
    return true;
}

// os-release values follow shell quoting: "..." with backslash escapes, or '...'.
QString unquote(const QString& raw) {
    if (raw.size() >= 2 && raw.startsWith(QLatin1Char('\'')) && raw.endsWith(QLatin1Char('\''))) {
        return raw.mid(1, raw.size() - 2);
    }
    if (raw.size() >= 2 && raw.startsWith(QLatin1Char('"')) && raw.endsWith(QLatin1Char('"'))) {
        const QString inner = raw.mid(1, raw.size() - 2);
        QString out;
        out.reserve(inner.size());
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner[i] == QLatin1Char('\\') && i + 1 < inner.size()) {
                ++i;
            }
            out += inner[i];
        }
        return out;
    }
    return raw;
}

void readProcessor(const QString& root, SystemInfo& info) {
    int processorLines = 0;
    const QString text = readText(root, "proc/cpuinfo");
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString key;
        QString value;
        if (!splitField(line, QLatin1Char(':'), key, value)) {
            continue;
        }
        if (key == QLatin1String("processor")) {
            ++processorLines;
        } else if (key == QLatin1String("model name") && info.processorName.isEmpty()) {
            info.processorName = value;
        } else if (key == QLatin1String("Hardware") && info.chipName.isEmpty()) {
            info.chipName = value;
        }
    }
    if (root == QLatin1String("/")) {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        info.processorCount = online > 0 ? static_cast<int>(online) : processorLines;
    } else {
        info.processorCount = processorLines;
    }
}

void readMemory(const QString& root, SystemInfo& info) {
    const QString text = readText(root, "proc/meminfo");
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString key;
        QString value;
        if (!splitField(line, QLatin1Char(':'), key, value) || key != QLatin1String("MemTotal")) {
            continue;
        }
        // "16318480 kB"
        bool ok = false;
        const quint64 kilobytes = value.section(QLatin1Char(' '), 0, 0).toULongLong(&ok);
        if (ok) {
            info.physicalMemoryBytes = kilobytes * 1024;
        }
        return;
    }
}

void readOsRelease(const QString& root, SystemInfo& info) {
    QString text = readText(root, "etc/os-release");
    if (text.isEmpty()) {
        // Where /etc has none, the vendor's copy is the one that counts.
        text = readText(root, "usr/lib/os-release");
    }
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.trimmed().startsWith(QLatin1Char('#'))) {
            continue;
        }
        QString key;
        QString value;
        if (!splitField(line, QLatin1Char('='), key, value)) {
            continue;
        }
        if (key == QLatin1String("PRETTY_NAME")) {
            info.osName = unquote(value);
        } else if (key == QLatin1String("VERSION_ID")) {
            info.osVersion = unquote(value);
        }
    }
}

}  // namespace

SystemInfo SystemInfo::read(const QString& root) {
    SystemInfo info;
    readProcessor(root, info);
    readMemory(root, info);
    readOsRelease(root, info);
    info.kernelVersion = readText(root, "proc/sys/kernel/osrelease").trimmed();
    info.hardwareModel = readText(root, "sys/devices/virtual/dmi/id/product_name").trimmed();
    info.boardVendor = readText(root, "sys/devices/virtual/dmi/id/board_vendor").trimmed();
    return info;
}

const SystemInfo& SystemInfo::current() {
    static const SystemInfo info = read(QStringLiteral("/"));
    return info;
}

std::optional<double> SystemInfo::uptimeSeconds(const QString& root) {
    // "350735.47 234388.90": uptime, then the summed idle time of all processors.
    const QString text = readText(root, "proc/uptime");
    bool ok = false;
    const double seconds = text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace framewell::platform
