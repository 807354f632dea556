#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace framewell::platform::text {

// Text that came from outside (file names, device and preset names) made fit
// for showing, storing and naming files. Every cut keeps whole grapheme
// clusters (user-perceived characters: a letter with its combining marks, an
// emoji sequence), so nothing is left half-drawn. Pure; any thread.

// True for a control (Cc) or format (Cf) code point, except the zero-width
// non-joiner and joiner (U+200C, U+200D), which spell words in several
// scripts and hold emoji sequences together.
bool isControlOrFormat(char32_t codePoint);

// `text` without control and format code points (bidirectional overrides,
// zero-width spaces, byte-order marks, line breaks, NUL, ...) and without
// unpaired surrogates.
QString removingControlCharacters(QStringView text);

// `text` without white space (any Unicode space or line separator) at either end.
QString trimmed(QStringView text);

// How many grapheme clusters `text` holds.
qsizetype graphemeCount(QStringView text);

// The first `limit` grapheme clusters of `text` (all of it when it has no
// more); empty for a limit of 0 or below.
QString firstGraphemes(QStringView text, qsizetype limit);

// The longest start of `text`, in whole grapheme clusters, whose UTF-8 form
// takes at most `maxBytes` bytes.
QString limitedToUtf8Bytes(QStringView text, qsizetype maxBytes);

}  // namespace framewell::platform::text
