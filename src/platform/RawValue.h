#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace framewell {

// Enumerations with string raw values: each enum defines one table of
// (case, text) pairs in declared order; rawValue and fromRawValue both read
// it, so the two directions cannot drift apart. Matching is exact and
// case-sensitive.
template <typename E, std::size_t N>
using RawValueTable = std::array<std::pair<E, const char*>, N>;

template <typename E, std::size_t N>
QString rawValueIn(const RawValueTable<E, N>& table, E value) {
    for (const auto& [e, text] : table) {
        if (e == value) {
            return QString::fromUtf8(text);
        }
    }
    return {};
}

template <typename E, std::size_t N>
std::optional<E> fromRawValueIn(const RawValueTable<E, N>& table, QStringView text) {
    for (const auto& [e, raw] : table) {
        if (text == QString::fromUtf8(raw)) {
            return e;
        }
    }
    return std::nullopt;
}

// Specialised per enumeration next to its table.
template <typename E>
std::optional<E> fromRawValue(QStringView text);

}  // namespace framewell
