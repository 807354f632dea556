#include "app/diagnostics/MinimalZipArchiver.h"

#include "platform/FileOps.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>
#include <array>

namespace framewell::MinimalZipArchiver {

namespace {

constexpr std::array<quint32, 256> makeCrcTable() {
    std::array<quint32, 256> table{};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

// Built by the compiler, so there is nothing to initialise at run time.
constexpr std::array<quint32, 256> crcTable = makeCrcTable();

void put16(QByteArray& out, quint32 value) {
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint64 value) {
    const char bytes[4] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF),
                           static_cast<char>((value >> 16) & 0xFF), static_cast<char>((value >> 24) & 0xFF)};
    out.append(bytes, 4);
}

bool isPlainAscii(const QByteArray& bytes) {
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return (static_cast<unsigned char>(c) & 0x80U) == 0; });
}

QStringList componentsOf(const QString& path) {
    return QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// The name of `file` inside `folderComponents`: the components below the
// folder joined with "/", or the file's last component when it does not lie
// below the folder.
QString entryName(const QString& file, const QStringList& folderComponents) {
    const QStringList components = componentsOf(file);
    const bool below = components.size() > folderComponents.size() &&
                       std::equal(folderComponents.cbegin(), folderComponents.cend(), components.cbegin());
    if (below) {
        return components.mid(folderComponents.size()).join(QLatin1Char('/'));
    }
    return components.isEmpty() ? QString() : components.constLast();
}

// Running positions of an archive as entries are added, checked against the
// limits of the format before anything is written for an entry.
class Layout {
public:
    std::expected<void, ArchiveError> add(quint64 nameBytes, quint64 dataBytes, const QString& path) {
        if (entries_ >= maxEntries) {
            return std::unexpected(ArchiveError{ArchiveError::Code::tooManyEntries, {}});
        }
        if (nameBytes > maxNameBytes) {
            return std::unexpected(ArchiveError{ArchiveError::Code::nameTooLong, path});
        }
        if (dataBytes > max32BitValue) {
            return std::unexpected(ArchiveError{ArchiveError::Code::fileTooLarge, path});
        }
        // The offset of this entry's local header goes in its central header.
        if (length_ > max32BitValue) {
            return std::unexpected(ArchiveError{ArchiveError::Code::archiveTooLarge, path});
        }
        length_ += localHeaderSize + nameBytes + dataBytes;
        centralLength_ += centralHeaderSize + nameBytes;
        ++entries_;
        return {};
    }

    // The central directory's offset and size go in the end record.
    std::expected<quint64, ArchiveError> finish() const {
        if (length_ > max32BitValue || centralLength_ > max32BitValue) {
            return std::unexpected(ArchiveError{ArchiveError::Code::archiveTooLarge, {}});
        }
        return length_ + centralLength_ + endRecordSize;
    }

private:
    quint64 entries_ = 0;
    quint64 length_ = 0;         // local headers, names and data so far
    quint64 centralLength_ = 0;  // central headers and names so far
};

}  // namespace

QString ArchiveError::description() const {
    switch (code) {
    case Code::fileReadFailed:
        return QStringLiteral("could not read file: ") + path;
    case Code::enumerationFailed:
        return QStringLiteral("directory enumeration failed");
    case Code::nameTooLong:
        return QStringLiteral("file name too long for a ZIP archive: ") + path;
    case Code::tooManyEntries:
        return QStringLiteral("too many files for a ZIP archive");
    case Code::fileTooLarge:
        return QStringLiteral("file too large for a ZIP archive: ") + path;
    case Code::archiveTooLarge:
        return QStringLiteral("archive too large for the ZIP format");
    }
    return {};
}

std::expected<QByteArray, ArchiveError> zipDirectory(const QString& folder, const platform::Clock& clock) {
    // One moment for every entry: when archiving began.
    const platform::WallTime moment = clock.wallNow();
    auto files = listFiles(folder);
    if (!files) {
        return std::unexpected(files.error());
    }
    return zipFiles(*files, moment);
}

std::expected<std::vector<FileEntry>, ArchiveError> listFiles(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable()) {
        return std::unexpected(ArchiveError{ArchiveError::Code::enumerationFailed, {}});
    }
    struct Listed {
        FileEntry entry;
        QByteArray sortKey;
    };
    std::vector<Listed> listed;
    // No FollowSymlinks: a linked folder is not descended into. Unreadable
    // subfolders are passed over.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo item = it.fileInfo();
        // Links, folders, sockets, FIFOs and devices are left out.
        if (item.isSymLink() || !item.isFile()) {
            continue;
        }
        const QString path = item.filePath();
        // UTF-8 bytes order as Unicode code points do.
        listed.push_back(Listed{FileEntry{path, {}, item.size()}, path.toUtf8()});
    }
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.sortKey < b.sortKey; });

    const QStringList folderComponents = componentsOf(folder);
    std::vector<FileEntry> files;
    files.reserve(listed.size());
    for (Listed& item : listed) {
        item.entry.name = entryName(item.entry.path, folderComponents);
        files.push_back(std::move(item.entry));
    }
    return files;
}

std::expected<QByteArray, ArchiveError> zipFiles(std::span<const FileEntry> files, platform::WallTime moment) {
    const quint16 date = dosDate(moment);
    const quint16 time = dosTime(moment);

    std::vector<QByteArray> names;
    names.reserve(files.size());
    std::vector<EntryExtent> planned;
    planned.reserve(files.size());
    qsizetype centralLength = 0;
    for (const FileEntry& file : files) {
        names.push_back(file.name.toUtf8());
        centralLength += centralHeaderSize + names.back().size();
        planned.push_back(EntryExtent{static_cast<quint64>(names.back().size()),
                                      static_cast<quint64>(std::max<qint64>(file.size, 0)), file.path});
    }
    // Refuse what cannot fit before reading anything; the sizes read are
    // checked again below, as a file may change after it was listed.
    const auto plannedLength = archiveLength(planned);
    if (!plannedLength) {
        return std::unexpected(plannedLength.error());
    }

    QByteArray archive;
    archive.reserve(static_cast<qsizetype>(*plannedLength));
    QByteArray central;
    central.reserve(centralLength);
    Layout layout;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileEntry& file = files[i];
        const QByteArray& name = names[i];
        const auto data = platform::files::readRegularFile(file.path);
        if (!data) {
            return std::unexpected(ArchiveError{ArchiveError::Code::fileReadFailed, file.path});
        }
        const quint64 offset = static_cast<quint64>(archive.size());
        if (auto fits = layout.add(static_cast<quint64>(name.size()), static_cast<quint64>(data->size()), file.path);
            !fits) {
            return std::unexpected(fits.error());
        }
        const quint32 crc = crc32(*data);
        const quint64 size = static_cast<quint64>(data->size());
        const bool asciiName = isPlainAscii(name);
        const quint16 flags = asciiName ? 0 : utf8NameFlag;
        const quint16 madeBy = asciiName ? versionWritten : versionMadeOnUnix;
        const quint32 attributes = asciiName ? 0 : unixRegularFileAttributes;

        put32(archive, localHeaderSignature);
        put16(archive, versionWritten);  // version needed to extract
        put16(archive, flags);
        put16(archive, 0);  // stored
        put16(archive, time);
        put16(archive, date);
        put32(archive, crc);
        put32(archive, size);  // compressed
        put32(archive, size);  // uncompressed
        put16(archive, static_cast<quint32>(name.size()));
        put16(archive, 0);  // extra field length
        archive.append(name);
        archive.append(*data);

        put32(central, centralHeaderSignature);
        put16(central, madeBy);
        put16(central, versionWritten);  // version needed to extract
        put16(central, flags);
        put16(central, 0);  // stored
        put16(central, time);
        put16(central, date);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<quint32>(name.size()));
        put16(central, 0);  // extra field length
        put16(central, 0);  // comment length
        put16(central, 0);  // disk number start
        put16(central, 0);  // internal attributes
        put32(central, attributes);  // external
        put32(central, offset);
        central.append(name);
    }
    if (auto fits = layout.finish(); !fits) {
        return std::unexpected(fits.error());
    }

    const quint64 centralOffset = static_cast<quint64>(archive.size());
    const quint64 centralSize = static_cast<quint64>(central.size());
    archive.append(central);
    put32(archive, endRecordSignature);
    put16(archive, 0);  // this disk
    put16(archive, 0);  // disk where the central directory starts
    put16(archive, static_cast<quint32>(files.size()));
    put16(archive, static_cast<quint32>(files.size()));
    put32(archive, centralSize);
    put32(archive, centralOffset);
    put16(archive, 0);  // comment length
    return archive;
}

std::expected<quint64, ArchiveError> archiveLength(std::span<const EntryExtent> entries) {
    Layout layout;
    for (const EntryExtent& entry : entries) {
        if (auto fits = layout.add(entry.nameBytes, entry.dataBytes, entry.path); !fits) {
            return std::unexpected(fits.error());
        }
    }
    return layout.finish();
}

quint32 crc32(QByteArrayView bytes) {
    quint32 crc = 0xFFFF'FFFFU;
    for (const char byte : bytes) {
        crc = crcTable[(crc ^ static_cast<unsigned char>(byte)) & 0xFFU] ^ (crc >> 8);
    }
    return crc ^ 0xFFFF'FFFFU;
}

quint16 dosDate(const platform::LocalDateTime& local) {
    const unsigned year = static_cast<unsigned>(std::max(local.year, 1980) - 1980);
    const unsigned month = static_cast<unsigned>(local.month) % 16U;
    const unsigned day = static_cast<unsigned>(local.day) % 32U;
    return static_cast<quint16>(((year << 9) + (month << 5) + day) & 0xFFFFU);
}

quint16 dosTime(const platform::LocalDateTime& local) {
    const unsigned hour = static_cast<unsigned>(local.hour);
    const unsigned minute = static_cast<unsigned>(local.minute);
    const unsigned halfSeconds = static_cast<unsigned>(local.second) / 2U;
    return static_cast<quint16>(((hour << 11) + (minute << 5) + halfSeconds) & 0xFFFFU);
}

quint16 dosDate(platform::WallTime moment) { return dosDate(platform::toLocalDateTime(moment)); }

quint16 dosTime(platform::WallTime moment) { return dosTime(platform::toLocalDateTime(moment)); }

}  // namespace framewell::MinimalZipArchiver
