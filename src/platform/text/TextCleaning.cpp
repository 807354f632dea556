#include "platform/text/TextCleaning.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace framewell::platform::text {

namespace {

// Calls `visit(start, end)` for each grapheme cluster of `text` in order
// until it returns false.
template <typename Visit>
void forEachGrapheme(QStringView text, Visit visit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        if (!visit(start, end)) {
            return;
        }
        start = end;
    }
}

}  // namespace

bool isControlOrFormat(char32_t codePoint) {
    if (codePoint == U'\u200C' || codePoint == U'\u200D') {
        return false;
    }
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

QString removingControlCharacters(QStringView text) {
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t codePoint = QChar::surrogateToUcs4(unit, text[i + 1]);
            if (!isControlOrFormat(codePoint)) {
                result.append(unit);
                result.append(text[i + 1]);
            }
            ++i;
            continue;
        }
        if (unit.isSurrogate() || isControlOrFormat(unit.unicode())) {
            continue;
        }
        result.append(unit);
    }
    return result;
}

QString trimmed(QStringView text) { return text.trimmed().toString(); }

qsizetype graphemeCount(QStringView text) {
    qsizetype count = 0;
    forEachGrapheme(text, [&count](qsizetype, qsizetype) {
        ++count;
        return true;
    });
    return count;
}

QString firstGraphemes(QStringView text, qsizetype limit) {
    if (limit <= 0) {
        return {};
    }
    if (text.size() <= limit) {
        return text.toString();  // never more clusters than code units
    }
    qsizetype kept = 0;
    qsizetype count = 0;
    forEachGrapheme(text, [&](qsizetype, qsizetype end) {
        kept = end;
        return ++count < limit;
    });
    return text.left(kept).toString();
}

QString limitedToUtf8Bytes(QStringView text, qsizetype maxBytes) {
    if (maxBytes <= 0) {
        return {};
    }
    // A UTF-16 unit never takes more than three bytes of UTF-8.
    if (text.size() * 3 <= maxBytes) {
        return text.toString();
    }
    qsizetype kept = 0;
    qsizetype bytes = 0;
    forEachGrapheme(text, [&](qsizetype start, qsizetype end) {
        bytes += text.sliced(start, end - start).toUtf8().size();
        if (bytes > maxBytes) {
            return false;
        }
        kept = end;
        return true;
    });
    return text.left(kept).toString();
}

}  // namespace framewell::platform::text
