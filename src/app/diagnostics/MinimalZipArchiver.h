#pragma once

#include "platform/Clock.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <expected>
#include <span>
#include <vector>

namespace framewell::MinimalZipArchiver {

// Packs the regular files of a folder, recursively, into one ZIP archive held
// in memory: entries stored without compression, all stamped with the moment
// archiving began, no directory entries, no extra fields, no Zip64. Any unzip
// tool reads the result.
//
// Layout: per entry its local header, name and data; then the central
// directory in the same order; then the end record. Entries are ordered by
// their full path compared by Unicode code point, so "B.txt" comes before
// "a.txt".
//
// A name that is not plain ASCII sets the UTF-8 name flag (bit 11) in both of
// its headers, and its central header says it was made on Unix, with the
// attributes of a regular file readable by its owner: Info-ZIP's unzip and
// zipinfo read names of entries made on MS-DOS as code page 437 whatever the
// flag says. Entries with ASCII names keep MS-DOS (version made by 20, no
// attributes).

// Largest values the archive may hold. The format's all-ones values (0xFFFF,
// 0xFFFFFFFF) tell readers to look for Zip64 records, which this writer never
// writes, so they are refused rather than written.
inline constexpr quint64 maxEntries = 0xFFFE;
inline constexpr quint64 maxNameBytes = 0xFFFF;
inline constexpr quint64 max32BitValue = 0xFFFF'FFFE;

inline constexpr quint32 localHeaderSignature = 0x04034B50;
inline constexpr quint32 centralHeaderSignature = 0x02014B50;
inline constexpr quint32 endRecordSignature = 0x06054B50;
inline constexpr qsizetype localHeaderSize = 30;
inline constexpr qsizetype centralHeaderSize = 46;
inline constexpr qsizetype endRecordSize = 22;
inline constexpr quint16 versionWritten = 20;                // 2.0: stored entries in folders
inline constexpr quint16 versionMadeOnUnix = 0x0300 | versionWritten;
inline constexpr quint32 unixRegularFileAttributes = 0100600U << 16;  // S_IFREG | rw-------
inline constexpr quint16 utf8NameFlag = 0x0800;               // general purpose bit 11

struct ArchiveError {
    enum class Code {
        fileReadFailed,     // `path`: could not be read, or was no longer a regular file
        enumerationFailed,  // the folder cannot be listed
        nameTooLong,        // `path`: its entry name exceeds maxNameBytes
        tooManyEntries,     // more than maxEntries files
        fileTooLarge,       // `path`: larger than max32BitValue bytes
        archiveTooLarge,    // an offset or the central directory exceeds max32BitValue
    };
    Code code = Code::enumerationFailed;
    QString path;

    // "could not read file: <path>", "directory enumeration failed", ...
    QString description() const;

    friend bool operator==(const ArchiveError&, const ArchiveError&) = default;
};

// A regular file found in the folder, before it is read.
struct FileEntry {
    QString path;       // as listed, below the folder
    QString name;       // entry name: the path below the folder, joined with "/"
    qint64 size = 0;    // as seen when listed; the archive uses what is read
};

// The parts of an entry that decide where everything lands in the archive.
struct EntryExtent {
    quint64 nameBytes = 0;
    quint64 dataBytes = 0;
    QString path;  // named in the error
};

// The whole folder, stamped with `clock`'s now, read once before the walk.
std::expected<QByteArray, ArchiveError> zipDirectory(const QString& folder,
                                                     const platform::Clock& clock = platform::Clock::system());

// The two steps of zipDirectory. listFiles walks the folder without following
// symlinks and keeps regular files only (hidden ones included), in archive
// order. zipFiles reads each file once, refusing one that has become a
// symlink or anything other than a regular file since it was listed.
std::expected<std::vector<FileEntry>, ArchiveError> listFiles(const QString& folder);
std::expected<QByteArray, ArchiveError> zipFiles(std::span<const FileEntry> files, platform::WallTime moment);

// Length of the archive for entries of these sizes, or the first limit of the
// format that they break.
std::expected<quint64, ArchiveError> archiveLength(std::span<const EntryExtent> entries);

// Reflected CRC-32 of ZIP (polynomial 0xEDB88320); 0 for no bytes.
quint32 crc32(QByteArrayView bytes);

// MS-DOS date and time of a moment in the local time zone. Years before 1980
// are written as 1980; odd seconds are rounded down.
quint16 dosDate(platform::WallTime moment);
quint16 dosTime(platform::WallTime moment);
quint16 dosDate(const platform::LocalDateTime& local);
quint16 dosTime(const platform::LocalDateTime& local);

}  // namespace framewell::MinimalZipArchiver
