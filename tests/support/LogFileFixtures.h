#pragma once

#include <QByteArray>

namespace framewell::test {

// A file of exactly `size` bytes made of numbered 100-byte lines, so every
// cut point can be computed.
inline QByteArray numberedLines(qint64 size) {
    QByteArray out;
    out.reserve(size);
    for (int i = 0; out.size() < size; ++i) {
        out += (QByteArray("line ") + QByteArray::number(i)).leftJustified(99, '.') + '\n';
    }
    out.truncate(size);
    return out;
}

// Log-like text of exactly `size` bytes: lines of varying length (1 to 199
// bytes with their line end), many with multi-byte UTF-8 characters (a line
// may end inside one) and some empty, so a cut can land anywhere in a line.
inline QByteArray mixedLogLines(qint64 size) {
    QByteArray out;
    out.reserve(size);
    quint32 state = 2463534242u;  // xorshift: the same text on every run
    for (int i = 0; out.size() < size; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const int length = static_cast<int>(state % 200);
        QByteArray line = QByteArray("[") + QByteArray::number(i) + "] ";
        while (line.size() < length) {
            line += (state & 1) ? QByteArray("übertragung ") : QByteArray("frame ");
        }
        out += line.left(length) + '\n';
    }
    out.truncate(size);
    return out;
}

// What `tail -c <keep> | tail -n +2` prints for `bytes`: the last `keep`
// bytes without their first line.
inline QByteArray tailWithoutFirstLine(const QByteArray& bytes, qint64 keep) {
    const QByteArray tail = bytes.right(keep);
    const qsizetype newline = tail.indexOf('\n');
    return newline < 0 ? QByteArray() : tail.mid(newline + 1);
}

}  // namespace framewell::test
