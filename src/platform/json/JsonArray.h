#pragma once

#include "platform/json/JsonValue.h"

#include <vector>

namespace framewell::platform {

// The elements of a JSON array, in document order.
class JsonArray {
public:
    JsonArray() = default;
    explicit JsonArray(std::vector<JsonValue> elements) : elements_(std::move(elements)) {}

    qsizetype size() const { return static_cast<qsizetype>(elements_.size()); }
    bool isEmpty() const { return elements_.empty(); }
    const JsonValue& at(qsizetype index) const { return elements_[static_cast<std::size_t>(index)]; }
    auto begin() const { return elements_.begin(); }
    auto end() const { return elements_.end(); }

    bool operator==(const JsonArray&) const = default;

private:
    std::vector<JsonValue> elements_;
};

}  // namespace framewell::platform
