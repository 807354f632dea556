#include "platform/FileOps.h"

#include <QFile>

#include <dirent.h>
#include <errno.h>
#include <fnmatch.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <utility>

namespace framewell::platform {

int FileDescriptor::close() {
    if (fd_ < 0) {
        return 0;
    }
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) == -1 && errno != EINTR) {
        return errno;
    }
    return 0;
}

}  // namespace framewell::platform

namespace framewell::platform::files {

namespace {

FileError::Code codeFor(int error) {
    switch (error) {
    case ENOENT:
        return FileError::Code::notFound;
    case EEXIST:
        return FileError::Code::alreadyExists;
    case EACCES:
    case EPERM:
        return FileError::Code::permissionDenied;
    case ENOTDIR:
        return FileError::Code::notADirectory;
    default:
        return FileError::Code::ioError;
    }
}

FileError errorFor(const QString& path, int error) { return FileError{codeFor(error), path, error}; }

std::unexpected<FileError> failure(const QString& path, int error) { return std::unexpected(errorFor(path, error)); }

QByteArray native(const QString& path) { return QFile::encodeName(path); }

// Retries a system call that was interrupted by a signal.
template <typename Call>
auto retrying(Call call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

using Fd = FileDescriptor;

// Writes every byte, continuing after short writes and interruptions.
int writeAll(int fd, QByteArrayView bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = retrying([&] { return ::write(fd, data, static_cast<size_t>(left)); });
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO;  // no progress: the device takes nothing more
        }
        data += written;
        left -= written;
    }
    return 0;
}

// Reads from the current position to the end of the file.
int readToEnd(int fd, QByteArray& out, qint64 sizeHint) {
    if (sizeHint > 0 && sizeHint < qint64{INT_MAX}) {
        out.reserve(static_cast<qsizetype>(sizeHint));
    }
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = retrying([&] { return ::read(fd, buffer, sizeof buffer); });
        if (got < 0) {
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        out.append(buffer, static_cast<qsizetype>(got));
    }
}

// The folder part of `path` ("." for a bare name, "/" for a file at the root).
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        return QStringLiteral(".");
    }
    if (slash == 0) {
        return QStringLiteral("/");
    }
    return path.left(slash);
}

int fsyncFolder(const QString& folder) {
    Fd fd(retrying([&] { return ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd.valid()) {
        return errno;
    }
    // Some file systems cannot flush a folder; that is no write failure.
    if (retrying([&] { return ::fsync(fd.get()); }) == -1 && errno != EINVAL && errno != EROFS) {
        return errno;
    }
    return fd.close();
}

std::expected<Fd, FileError> openForReading(const QString& path) {
    const int fd = retrying([&] { return ::open(native(path).constData(), O_RDONLY | O_CLOEXEC); });
    if (fd < 0) {
        return failure(path, errno);
    }
    return std::expected<Fd, FileError>(std::in_place, fd);
}

// Opens `path` for reading with `extraFlags`; O_NONBLOCK makes opening a FIFO
// return at once and changes nothing for a regular file. The descriptor, or
// -1 with errno set.
int openNonBlocking(const QString& path, int extraFlags) {
    return retrying(
        [&] { return ::open(native(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extraFlags); });
}

// The size of the regular file open at `fd`; EINVAL for anything else.
std::expected<qint64, int> regularFileSize(const Fd& fd) {
    struct stat info {};
    if (::fstat(fd.get(), &info) == -1) {
        return std::unexpected(errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(EINVAL);
    }
    return qint64{info.st_size};
}

}  // namespace

std::expected<void, FileError> atomicReplace(const QString& path, const QByteArray& bytes, unsigned mode) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (name.isEmpty()) {
        return failure(path, EISDIR);
    }
    const QString folder = folderOf(path);
    // The temporary file lives in the target's folder so the final rename
    // never crosses a file system.
    QByteArray temp = native(path.left(slash + 1) + QLatin1Char('.') + name + QStringLiteral(".XXXXXX"));
    Fd fd(retrying([&] { return ::mkostemp(temp.data(), O_CLOEXEC); }));
    if (!fd.valid()) {
        return failure(path, errno);
    }
    auto abandon = [&](int error) {
        fd.reset();
        ::unlink(temp.constData());
        return failure(path, error);
    };
    // Set the final mode before any byte is written so the content is never
    // readable with broader access than asked for.
    if (retrying([&] { return ::fchmod(fd.get(), static_cast<mode_t>(mode & 07777)); }) == -1) {
        return abandon(errno);
    }
    if (const int error = writeAll(fd.get(), bytes)) {
        return abandon(error);
    }
    if (retrying([&] { return ::fsync(fd.get()); }) == -1) {
        return abandon(errno);
    }
    if (const int error = fd.close()) {
        return abandon(error);
    }
    if (::rename(temp.constData(), native(path).constData()) == -1) {
        return abandon(errno);
    }
    // The new content is in place; flushing the folder makes the rename itself
    // durable. A failure here is still reported, as the change may not survive
    // a crash.
    if (const int error = fsyncFolder(folder)) {
        return failure(folder, error);
    }
    return {};
}

// Creates `path` (never through a symlink, never over an existing file)
// with exactly `mode`, lets `fill` write its content, and makes it durable;
// on any failure the new file is removed again. `fill` answers 0 or an errno.
static std::expected<void, FileError> writeNewFile(const QString& path, unsigned mode,
                                                   const std::function<int(int fd)>& fill) {
    const QByteArray nativePath = native(path);
    const mode_t fileMode = static_cast<mode_t>(mode & 07777);
    // O_EXCL never follows a symlink at `path`; O_NOFOLLOW says so again.
    Fd fd(retrying([&] {
        return ::open(nativePath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
    }));
    if (!fd.valid()) {
        return failure(path, errno);
    }
    auto abandon = [&](int error) {
        fd.reset();
        ::unlink(nativePath.constData());
        return failure(path, error);
    };
    // open() applies the umask, which can only take bits away; set exactly
    // `mode` before any byte is written.
    if (retrying([&] { return ::fchmod(fd.get(), fileMode); }) == -1) {
        return abandon(errno);
    }
    if (const int error = fill(fd.get())) {
        return abandon(error);
    }
    if (retrying([&] { return ::fsync(fd.get()); }) == -1 && errno != EINVAL && errno != EROFS) {
        return abandon(errno);
    }
    if (const int error = fd.close()) {
        return abandon(error);
    }
    return {};
}

std::expected<void, FileError> createExclusive(const QString& path, const QByteArray& bytes, unsigned mode) {
    return writeNewFile(path, mode, [&](int fd) { return writeAll(fd, bytes); });
}

std::expected<void, FileError> renameNoReplace(const QString& from, const QString& to) {
    const QByteArray source = native(from);
    const QByteArray target = native(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        return {};
    }
    const int error = errno;
    if (error == EEXIST) {
        return failure(to, error);
    }
    if (error != EINVAL && error != ENOSYS) {
        return failure(from, error);
    }
    // The file system cannot rename without replacing: link() refuses an
    // existing target just the same, then the old name goes.
    if (::link(source.constData(), target.constData()) == -1) {
        const int linkError = errno;
        return failure(linkError == EEXIST ? to : from, linkError);
    }
    if (::unlink(source.constData()) == -1) {
        const int unlinkError = errno;
        ::unlink(target.constData());
        return failure(from, unlinkError);
    }
    return {};
}

std::expected<void, FileError> append(const QString& path, const QByteArray& bytes) {
    Fd fd(retrying([&] { return ::open(native(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC); }));
    if (!fd.valid()) {
        return failure(path, errno);
    }
    if (const int error = writeAll(fd.get(), bytes)) {
        return failure(path, error);
    }
    if (const int error = fd.close()) {
        return failure(path, error);
    }
    return {};
}

std::expected<QByteArray, FileError> readAll(const QString& path) {
    return readFrom(path, 0);
}

std::expected<QByteArray, FileError> readRegularFile(const QString& path) {
    Fd fd(openNonBlocking(path, O_NOFOLLOW));
    if (!fd.valid()) {
        return failure(path, errno);
    }
    const std::expected<qint64, int> size = regularFileSize(fd);
    if (!size) {
        return failure(path, size.error());
    }
    QByteArray bytes;
    if (const int error = readToEnd(fd.get(), bytes, *size)) {
        return failure(path, error);
    }
    return bytes;
}

static std::expected<QByteArray, FileError> readRegularUpTo(const QString& path, qint64 limit, int openFlags) {
    if (limit < 0) {
        return failure(path, EINVAL);
    }
    Fd fd(openNonBlocking(path, openFlags));
    if (!fd.valid()) {
        return failure(path, errno);
    }
    const std::expected<qint64, int> size = regularFileSize(fd);
    if (!size) {
        return failure(path, size.error());
    }
    if (*size > limit) {
        return failure(path, EFBIG);
    }
    // One byte more than allowed tells a file that grew from one that fits.
    QByteArray bytes(static_cast<qsizetype>(limit) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = retrying(
            [&] { return ::read(fd.get(), bytes.data() + filled, static_cast<size_t>(bytes.size() - filled)); });
        if (got < 0) {
            return failure(path, errno);
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<qsizetype>(got);
    }
    if (filled > limit) {
        return failure(path, EFBIG);
    }
    bytes.truncate(filled);
    return bytes;
}

std::expected<QByteArray, FileError> readRegularFileUpTo(const QString& path, qint64 limit) {
    return readRegularUpTo(path, limit, 0);
}

std::expected<QByteArray, FileError> readRegularFileNoFollowUpTo(const QString& path, qint64 limit) {
    return readRegularUpTo(path, limit, O_NOFOLLOW);
}

std::expected<qint64, FileError> fileSize(const QString& path) {
    struct stat info {};
    if (::stat(native(path).constData(), &info) == -1) {
        return failure(path, errno);
    }
    return qint64{info.st_size};
}

std::expected<QByteArray, FileError> readFrom(const QString& path, qint64 offset) {
    if (offset < 0) {
        return failure(path, EINVAL);
    }
    auto fd = openForReading(path);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    struct stat info {};
    if (::fstat(fd->get(), &info) == -1) {
        return failure(path, errno);
    }
    if (offset > 0 && ::lseek(fd->get(), static_cast<off_t>(offset), SEEK_SET) == -1) {
        return failure(path, errno);
    }
    QByteArray bytes;
    // /proc and /sys files report size 0: read until the end regardless.
    if (const int error = readToEnd(fd->get(), bytes, qint64{info.st_size} - offset)) {
        return failure(path, error);
    }
    return bytes;
}

std::expected<void, FileError> makePath(const QString& path, unsigned mode) {
    if (path.isEmpty()) {
        return failure(path, ENOENT);
    }
    const mode_t folderMode = static_cast<mode_t>(mode & 07777);
    qsizetype position = 0;
    while (position < path.size()) {
        qsizetype next = path.indexOf(QLatin1Char('/'), position);
        if (next < 0) {
            next = path.size();
        }
        if (next == position) {  // leading or repeated slash
            position = next + 1;
            continue;
        }
        const QString prefix = path.left(next);
        const QByteArray nativePrefix = native(prefix);
        if (::mkdir(nativePrefix.constData(), folderMode) == 0) {
            // mkdir() applies the umask; give the new folder exactly `mode`,
            // through a descriptor so a swapped-in symlink is never followed.
            // If it cannot be opened the umask result stands, which is never
            // broader than asked for.
            Fd fd(retrying([&] {
                return ::open(nativePrefix.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            }));
            if (fd.valid()) {
                (void)::fchmod(fd.get(), folderMode);
            }
        } else {
            const int error = errno;
            struct stat info {};
            if (::stat(nativePrefix.constData(), &info) == -1) {
                return failure(prefix, error);
            }
            if (!S_ISDIR(info.st_mode)) {
                return failure(prefix, ENOTDIR);
            }
        }
        position = next + 1;
    }
    return {};
}

std::expected<void, FileError> ensurePrivateFolder(const QString& path) {
    const QByteArray nativePath = native(path);
    struct stat info {};
    if (::lstat(nativePath.constData(), &info) == -1) {
        if (errno != ENOENT) {
            return failure(path, errno);
        }
        const QString parent = folderOf(path);
        if (auto made = makePath(parent, 0700); !made) {
            return made;
        }
        // Someone may create it between the check and here; the checks on the
        // opened folder below decide either way.
        if (::mkdir(nativePath.constData(), 0700) == -1 && errno != EEXIST) {
            return failure(path, errno);
        }
    } else if (S_ISLNK(info.st_mode)) {
        return std::unexpected(FileError{FileError::Code::unsafeFolder, path, ELOOP});
    } else if (!S_ISDIR(info.st_mode)) {
        return failure(path, ENOTDIR);
    }

    // Decide on the folder actually opened, never following a symlink, so a
    // swap after the lstat above cannot redirect the checks or the chmod.
    Fd fd(retrying([&] { return ::open(nativePath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd.valid()) {
        const int error = errno;
        if (error == ELOOP) {
            return std::unexpected(FileError{FileError::Code::unsafeFolder, path, error});
        }
        return failure(path, error);
    }
    if (::fstat(fd.get(), &info) == -1) {
        return failure(path, errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return failure(path, ENOTDIR);
    }
    if (info.st_uid != ::geteuid()) {
        return std::unexpected(FileError{FileError::Code::unsafeFolder, path, 0});
    }
    if ((info.st_mode & 07777) != 0700) {
        if (retrying([&] { return ::fchmod(fd.get(), 0700); }) == -1) {
            return std::unexpected(FileError{FileError::Code::unsafeFolder, path, errno});
        }
    }
    return {};
}

std::expected<void, FileError> syncFile(const QString& path) {
    Fd fd(retrying([&] { return ::open(native(path).constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd.valid()) {
        return failure(path, errno);
    }
    if (retrying([&] { return ::fsync(fd.get()); }) == -1 && errno != EINVAL && errno != EROFS) {
        return failure(path, errno);
    }
    if (const int error = fd.close()) {
        return failure(path, error);
    }
    return {};
}

std::expected<void, FileError> syncFolder(const QString& path) {
    if (const int error = fsyncFolder(path)) {
        return failure(path, error);
    }
    return {};
}

std::expected<void, FileError> hardLink(const QString& existing, const QString& link) {
    // linkat() without AT_SYMLINK_FOLLOW links a symlink itself, never its target.
    if (::linkat(AT_FDCWD, native(existing).constData(), AT_FDCWD, native(link).constData(), 0) == -1) {
        const int error = errno;
        return failure(error == EEXIST ? link : existing, error);
    }
    return {};
}

std::expected<void, FileError> copyExclusive(const QString& from, const QString& to, unsigned mode) {
    Fd source(retrying([&] {
        return ::open(native(from).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }));
    if (!source.valid()) {
        return failure(from, errno);
    }
    struct stat info {};
    if (::fstat(source.get(), &info) == -1) {
        return failure(from, errno);
    }
    if (!S_ISREG(info.st_mode)) {
        return failure(from, EINVAL);
    }
    // copy_file_range() lets the kernel (or the file system) do the copy;
    // where it cannot, plain reads and writes do.
    return writeNewFile(to, mode, [&](int fd) {
        bool kernelCopy = true;
        for (;;) {
            if (kernelCopy) {
                const ssize_t copied = retrying(
                    [&] { return ::copy_file_range(source.get(), nullptr, fd, nullptr, size_t{1} << 30, 0); });
                if (copied > 0) {
                    continue;
                }
                if (copied == 0) {
                    return 0;
                }
                if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) {
                    return errno;
                }
                kernelCopy = false;
            }
            char buffer[64 * 1024];
            const ssize_t got = retrying([&] { return ::read(source.get(), buffer, sizeof buffer); });
            if (got < 0) {
                return errno;
            }
            if (got == 0) {
                return 0;
            }
            if (const int error = writeAll(fd, QByteArray::fromRawData(buffer, static_cast<qsizetype>(got)))) {
                return error;
            }
        }
    });
}

std::expected<void, FileError> renameReplacing(const QString& from, const QString& to) {
    if (::rename(native(from).constData(), native(to).constData()) == -1) {
        return failure(from, errno);
    }
    return {};
}

std::expected<void, FileError> removeFile(const QString& path) {
    if (::unlink(native(path).constData()) == -1) {
        return failure(path, errno);
    }
    return {};
}

std::expected<FileDescriptor, FileError> openOrCreateNoFollow(const QString& path) {
    FileDescriptor fd(retrying(
        [&] { return ::open(native(path).constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600); }));
    if (!fd.valid()) {
        return failure(path, errno);
    }
    return fd;
}

std::expected<void, FileError> lockExclusive(const FileDescriptor& file, const QString& path) {
    if (retrying([&] { return ::flock(file.get(), LOCK_EX); }) == -1) {
        return failure(path, errno);
    }
    return {};
}

std::expected<FileDescriptor, FileError> createNewForWriting(const QString& path, unsigned mode) {
    const mode_t fileMode = static_cast<mode_t>(mode & 07777);
    // O_EXCL never follows a symlink at `path`; O_NOFOLLOW says so again.
    FileDescriptor fd(retrying([&] {
        return ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fileMode);
    }));
    if (!fd.valid()) {
        return failure(path, errno);
    }
    // open() applies the umask, which can only take bits away; set exactly
    // `mode` before any byte is written.
    if (retrying([&] { return ::fchmod(fd.get(), fileMode); }) == -1) {
        const int error = errno;
        fd.reset();
        ::unlink(native(path).constData());
        return failure(path, error);
    }
    return fd;
}

std::expected<void, FileError> writeAll(const FileDescriptor& file, QByteArrayView bytes, const QString& path) {
    if (const int error = writeAll(file.get(), bytes)) {
        return failure(path, error);
    }
    return {};
}

std::expected<void, FileError> sync(const FileDescriptor& file, const QString& path) {
    if (retrying([&] { return ::fsync(file.get()); }) == -1) {
        return failure(path, errno);
    }
    return {};
}

std::expected<FileDescriptor, FileError> openFolderNoFollow(const QString& path) {
    FileDescriptor fd(retrying(
        [&] { return ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd.valid()) {
        return failure(path, errno);
    }
    return fd;
}

std::expected<PathStatus, FileError> statusNoFollow(const QString& path) {
    struct stat info {};
    if (::lstat(native(path).constData(), &info) == -1) {
        return failure(path, errno);
    }
    PathStatus status;
    status.size = qint64{info.st_size};
    if (S_ISREG(info.st_mode)) {
        status.type = PathStatus::Type::regular;
    } else if (S_ISDIR(info.st_mode)) {
        status.type = PathStatus::Type::folder;
    } else if (S_ISLNK(info.st_mode)) {
        status.type = PathStatus::Type::symlink;
    }
    return status;
}

std::expected<QStringList, FileError> entriesMatching(const QString& path, const QString& pattern) {
    DIR* folder = ::opendir(native(path).constData());
    if (folder == nullptr) {
        return failure(path, errno);
    }
    const QByteArray nativePattern = native(pattern);
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        if (::fnmatch(nativePattern.constData(), entry->d_name, 0) == 0) {
            names.append(QFile::decodeName(entry->d_name));
        }
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0) {
        return failure(path, error);
    }
    return names;
}

}  // namespace framewell::platform::files
