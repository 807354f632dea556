#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

// What the fuzz targets share: reading the fuzzer's bytes and failing loudly
// when a parser breaks a promise it makes about a bad input.
namespace fuzz {

// The input as bytes, without a copy (valid for the call).
QByteArray bytes(const uint8_t* data, size_t size);

// Splits off the first byte as a selector, for targets that fuzz several
// small parsers: selector(data, size, count) is in [0, count).
struct Selected {
    unsigned choice = 0;
    QByteArray rest;
};
Selected select(const uint8_t* data, size_t size, unsigned count);

// Splits the input at the first NUL into two parts (the second may be empty),
// for parsers that take two inputs.
struct Pair {
    QByteArray first;
    QByteArray second;
};
Pair split(const QByteArray& input);

// Aborts with a message: the fuzzer saves the input as a crash, and the
// regression test fails on it.
[[noreturn]] void fail(std::string_view what);
inline void require(bool condition, std::string_view what) {
    if (!condition)
        fail(what);
}

// Parsers that need Qt's application object (file paths, locale) get one
// the first time they ask; the fuzzer's driver starts none.
void ensureCoreApplication();

// A private scratch folder for targets that must hand a parser a file; it is
// emptied at each call and removed when the process ends.
QString scratchDirectory();

} // namespace fuzz
