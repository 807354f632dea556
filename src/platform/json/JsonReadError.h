#pragma once

#include <QString>

namespace framewell::platform {

// Why JsonReader refused a document, and the byte offset where it noticed.
struct JsonReadError {
    enum class Code {
        // The document is empty or longer than the byte limit.
        size,
        // A value lies deeper than the depth limit, or there are more values
        // than the value limit.
        bounds,
        // A structural character is missing or misplaced.
        syntax,
        // Where a value should start there is nothing before the next
        // separator.
        emptyToken,
        // A text runs past the end of the document.
        unterminatedString,
        // An object names the same key twice (after normalisation form C).
        duplicateKey,
        // Something other than white space follows the top-level value.
        trailingBytes,
        // A token is neither a number nor true, false or null.
        invalidLiteral,
        // A number is finite in JSON but not as a double (1e400).
        numberOutOfRange,
        // A text holds a bad escape or an unpaired surrogate.
        invalidEscape,
        // A text holds a raw control character (below U+0020).
        controlCharacter,
        // A text is not valid UTF-8.
        invalidUtf8,
        // The top-level value is not an object or array where one is required.
        scalarDocument,
    };

    Code code = Code::syntax;
    qsizetype offset = 0;

    // For logs: "duplicate key at byte 14".
    QString describe() const;

    bool operator==(const JsonReadError&) const = default;
};

}  // namespace framewell::platform
