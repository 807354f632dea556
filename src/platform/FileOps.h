#pragma once

#include "platform/FileDescriptor.h"
#include "platform/FileError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <expected>

namespace framewell::platform::files {

// Replaces `path` with `bytes` in one step: a temporary file beside it is
// written with `mode`, flushed, then renamed over the target, and the folder
// is flushed. Readers see the old content or the new, never a mix.
std::expected<void, FileError> atomicReplace(const QString& path, const QByteArray& bytes, unsigned mode = 0600);

// Creates `path` as a new file holding `bytes`, with exactly `mode` from the
// moment it exists: fails when anything (a file, a symlink, a dangling
// symlink) is already there, writes every byte and flushes it to disk. On a
// failure the file it created is removed; nothing it did not create is touched.
std::expected<void, FileError> createExclusive(const QString& path, const QByteArray& bytes, unsigned mode = 0600);

// Renames `from` to `to` only when `to` does not exist (renameat2 with
// RENAME_NOREPLACE; link + unlink where the file system lacks it).
std::expected<void, FileError> renameNoReplace(const QString& from, const QString& to);

// Appends `bytes` to an existing file (O_APPEND); never creates it.
std::expected<void, FileError> append(const QString& path, const QByteArray& bytes);

// Reads a whole file.
std::expected<QByteArray, FileError> readAll(const QString& path);

// Reads a whole regular file without following a symlink at `path` and
// without blocking on a FIFO or device put in its place: such a path fails
// (ELOOP for a symlink, EINVAL for anything not a regular file).
std::expected<QByteArray, FileError> readRegularFile(const QString& path);

// Reads a regular file (a symlink at `path` is followed) of at most `limit`
// bytes, whatever size it reports: a FIFO or device put in its place fails
// with EINVAL without blocking, a file reporting more than `limit` bytes
// fails with EFBIG unread, and one that turns out longer fails with EFBIG
// after `limit` + 1 bytes.
std::expected<QByteArray, FileError> readRegularFileUpTo(const QString& path, qint64 limit);

// Size of a file in bytes.
std::expected<qint64, FileError> fileSize(const QString& path);

// Reads from `offset` to the end of the file.
std::expected<QByteArray, FileError> readFrom(const QString& path, qint64 offset);

// Creates a folder and its missing parents with `mode` for the new ones.
std::expected<void, FileError> makePath(const QString& path, unsigned mode = 0700);

// Makes sure `path` is a real folder (not a symlink) owned by this user with
// no access for group or others, creating it with 0700 when missing.
std::expected<void, FileError> ensurePrivateFolder(const QString& path);

// Flushes a file's data and metadata to disk (fsync).
std::expected<void, FileError> syncFile(const QString& path);

// Flushes a folder's entries to disk, making renames and links in it durable.
// File systems that cannot flush a folder count as success.
std::expected<void, FileError> syncFolder(const QString& path);

// Gives the file at `existing` the further name `link` (a hard link). Fails
// when `link` exists (EEXIST), across file systems (EXDEV) and where the file
// system has no hard links; never follows a symlink at `existing`.
std::expected<void, FileError> hardLink(const QString& existing, const QString& link);

// Copies the regular file `from` into a new file `to` created with `mode`
// (fails when anything is at `to`), flushed to disk; a symlink at `from` is
// refused. On a failure the file it created is removed.
std::expected<void, FileError> copyExclusive(const QString& from, const QString& to, unsigned mode = 0600);

// Renames `from` to `to`, replacing a file at `to` in one step (rename(2)).
std::expected<void, FileError> renameReplacing(const QString& from, const QString& to);

// Removes the file (or symlink) at `path`; never a folder.
std::expected<void, FileError> removeFile(const QString& path);

// ---------------------------------------------------------------------------
// Step by step, for callers that write under a lock of their own.

// Opens `path` for reading and writing, creating it with mode 0600 when
// missing; a symlink at `path` fails (ELOOP). Meant for lock files.
std::expected<FileDescriptor, FileError> openOrCreateNoFollow(const QString& path);

// Takes an exclusive advisory lock on the whole open file (flock), waiting
// until it is granted; interruptions by signals are retried. The lock goes
// with the descriptor's last close.
std::expected<void, FileError> lockExclusive(const FileDescriptor& file, const QString& path);

// Creates `path` as a new file for writing with exactly `mode`: fails when
// anything (a file, a symlink, a dangling symlink) is already there.
std::expected<FileDescriptor, FileError> createNewForWriting(const QString& path, unsigned mode = 0600);

// Writes every byte at the current position: short writes continue,
// interruptions are retried, a write that makes no progress fails (EIO).
std::expected<void, FileError> writeAll(const FileDescriptor& file, QByteArrayView bytes, const QString& path);

// Flushes the open file's data and metadata to disk (fsync).
std::expected<void, FileError> sync(const FileDescriptor& file, const QString& path);

// Opens the folder `path` read-only without following a symlink there.
std::expected<FileDescriptor, FileError> openFolderNoFollow(const QString& path);

// What is at a path, without following a symlink at its last component.
struct PathStatus {
    enum class Type { regular, folder, symlink, other };
    Type type = Type::other;
    qint64 size = 0;
};
// notFound when nothing is there.
std::expected<PathStatus, FileError> statusNoFollow(const QString& path);

// Reads the regular file at `path` (a symlink there fails with ELOOP) of at
// most `limit` bytes, as readRegularFileUpTo does otherwise.
std::expected<QByteArray, FileError> readRegularFileNoFollowUpTo(const QString& path, qint64 limit);

// The names of the entries of the folder `path` that match the wildcard
// `pattern` (e.g. "catalog-*.tmp"), hidden ones included.
std::expected<QStringList, FileError> entriesMatching(const QString& path, const QString& pattern);

}  // namespace framewell::platform::files
