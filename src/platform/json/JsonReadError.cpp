#include "platform/json/JsonReadError.h"

namespace framewell::platform {

QString JsonReadError::describe() const {
    const char* what = "syntax error";
    switch (code) {
    case Code::size:
        what = "empty or oversized document";
        break;
    case Code::bounds:
        what = "too deep or too many values";
        break;
    case Code::syntax:
        break;
    case Code::emptyToken:
        what = "missing value";
        break;
    case Code::unterminatedString:
        what = "unterminated text";
        break;
    case Code::duplicateKey:
        what = "duplicate key";
        break;
    case Code::trailingBytes:
        what = "trailing bytes";
        break;
    case Code::invalidLiteral:
        what = "invalid literal";
        break;
    case Code::numberOutOfRange:
        what = "number out of range";
        break;
    case Code::invalidEscape:
        what = "invalid escape";
        break;
    case Code::controlCharacter:
        what = "control character in text";
        break;
    case Code::invalidUtf8:
        what = "invalid UTF-8";
        break;
    case Code::scalarDocument:
        what = "not an object or array";
        break;
    }
    return QStringLiteral("%1 at byte %2").arg(QLatin1StringView(what)).arg(offset);
}

}  // namespace framewell::platform
