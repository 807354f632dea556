#include "platform/FileError.h"

#include <string.h>

namespace framewell::platform {

namespace {

const char* summary(FileError::Code code) {
    switch (code) {
    case FileError::Code::notFound:
        return "not found";
    case FileError::Code::alreadyExists:
        return "already exists";
    case FileError::Code::permissionDenied:
        return "permission denied";
    case FileError::Code::notADirectory:
        return "not a folder";
    case FileError::Code::unsafeFolder:
        return "unsafe folder";
    case FileError::Code::ioError:
        return "input/output error";
    }
    return "file error";
}

}  // namespace

QString FileError::describe() const {
    QString text = QString::fromLatin1(summary(code)) + QStringLiteral(": ") + path;
    if (systemError != 0) {
        // GNU strerror_r: thread-safe, returns a pointer to the message
        // (either into `buffer` or to a static string).
        char buffer[256] = {};
        const char* message = ::strerror_r(systemError, buffer, sizeof buffer);
        text += QStringLiteral(" (") + QString::fromLocal8Bit(message) + QLatin1Char(')');
    }
    return text;
}

}  // namespace framewell::platform
