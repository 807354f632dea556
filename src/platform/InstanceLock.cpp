#include "platform/InstanceLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace framewell::platform {

namespace {

FileError errorFor(const QString& path, int systemError) {
    FileError error;
    error.path = path;
    error.systemError = systemError;
    switch (systemError) {
    case ENOENT: error.code = FileError::Code::notFound; break;
    case EACCES:
    case EPERM: error.code = FileError::Code::permissionDenied; break;
    case ELOOP: error.code = FileError::Code::unsafeFolder; break;
    default: error.code = FileError::Code::ioError; break;
    }
    return error;
}

}  // namespace

InstanceLock::InstanceLock(QString path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}

InstanceLock::~InstanceLock() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);  // closing the only descriptor of this open releases the lock
    }
}

std::expected<std::unique_ptr<InstanceLock>, FileError> InstanceLock::tryAcquire(const QString& path) {
    return lock(path, false);
}

std::expected<std::unique_ptr<InstanceLock>, FileError> InstanceLock::acquire(const QString& path) {
    return lock(path, true);
}

std::expected<std::unique_ptr<InstanceLock>, FileError> InstanceLock::lock(const QString& path, bool wait) {
    const QByteArray encoded = QFile::encodeName(path);
    const int descriptor = ::open(encoded.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        return std::unexpected(errorFor(path, errno));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
        const int systemError = errno;
        ::close(descriptor);
        FileError error = errorFor(path, systemError);
        error.code = FileError::Code::unsafeFolder;
        return std::unexpected(error);
    }
    int result = 0;
    do {
        result = ::flock(descriptor, wait ? LOCK_EX : LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int systemError = errno;
        ::close(descriptor);
        if (systemError == EWOULDBLOCK) {
            return std::unique_ptr<InstanceLock>();
        }
        return std::unexpected(errorFor(path, systemError));
    }
    const QByteArray processID = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(descriptor, 0) == 0) {
        // Only informative: a failed write leaves the lock in place.
        [[maybe_unused]] const ssize_t written = ::pwrite(descriptor, processID.constData(), processID.size(), 0);
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(path, descriptor));
}

std::optional<qint64> InstanceLock::holderProcessID(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    const int descriptor = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        return std::nullopt;
    }
    char buffer[32] = {};
    const ssize_t count = ::pread(descriptor, buffer, sizeof buffer - 1, 0);
    ::close(descriptor);
    if (count <= 0) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 processID = QByteArray(buffer, count).trimmed().toLongLong(&ok);
    if (!ok || processID <= 0) {
        return std::nullopt;
    }
    return processID;
}

bool InstanceLock::socketPeerIsCurrentUser(qintptr descriptor) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials) {
        return false;
    }
    return credentials.uid == ::geteuid();
}

}  // namespace framewell::platform
