#pragma once

#include <QString>

namespace framewell::platform {

// A failed file operation: what was attempted, on which path, and errno.
struct FileError {
    enum class Code {
        notFound,
        alreadyExists,
        permissionDenied,
        notADirectory,
        unsafeFolder,   // symlink, wrong owner or a folder we may not lock down
        ioError,
    };
    Code code = Code::ioError;
    QString path;
    int systemError = 0;  // errno, 0 when not from a system call

    QString describe() const;
};

}  // namespace framewell::platform
