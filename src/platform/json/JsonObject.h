#pragma once

#include "platform/json/JsonValue.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>
#include <vector>

namespace framewell::platform {

// The members of a JSON object, in document order. Keys are texts in
// Unicode normalisation form C, so a key written with decomposed characters
// and the same key written composed are one key.
class JsonObject {
public:
    using Member = std::pair<QString, JsonValue>;

    JsonObject() = default;
    // `members` must have distinct keys in form C (the reader guarantees it).
    // A large object is indexed by key; a small one is searched in place.
    explicit JsonObject(std::vector<Member> members);

    qsizetype size() const { return static_cast<qsizetype>(members_.size()); }
    bool isEmpty() const { return members_.empty(); }
    bool contains(QStringView key) const { return value(key) != nullptr; }
    // The value under `key` (compared exactly), or none.
    const JsonValue* value(QStringView key) const;
    QStringList keys() const;
    // Whether the keys are exactly `expected`: none missing, none extra.
    bool hasExactKeys(std::initializer_list<QStringView> expected) const;

    auto begin() const { return members_.begin(); }
    auto end() const { return members_.end(); }

    // Same members in the same order.
    bool operator==(const JsonObject& other) const { return members_ == other.members_; }

    // Objects with more members than this get a key index.
    static constexpr std::size_t searchedInPlace = 16;

private:
    std::vector<Member> members_;
    // Member positions sorted by key; empty for small objects.
    std::vector<std::size_t> byKey_;
};

}  // namespace framewell::platform
