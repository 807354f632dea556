#include "platform/json/JsonObject.h"

#include <algorithm>

namespace framewell::platform {

JsonObject::JsonObject(std::vector<Member> members) : members_(std::move(members)) {
    if (members_.size() <= searchedInPlace) {
        return;
    }
    byKey_.reserve(members_.size());
    for (std::size_t index = 0; index < members_.size(); ++index) {
        byKey_.push_back(index);
    }
    std::sort(byKey_.begin(), byKey_.end(),
              [this](std::size_t a, std::size_t b) { return members_[a].first < members_[b].first; });
}

const JsonValue* JsonObject::value(QStringView key) const {
    if (byKey_.empty()) {
        // The length test first: most keys differ in it, and it is inline.
        const auto it = std::find_if(members_.begin(), members_.end(), [key](const Member& member) {
            return member.first.size() == key.size() && QStringView(member.first) == key;
        });
        return it == members_.end() ? nullptr : &it->second;
    }
    const auto it = std::lower_bound(byKey_.begin(), byKey_.end(), key, [this](std::size_t index, QStringView k) {
        return QStringView(members_[index].first) < k;
    });
    if (it == byKey_.end() || QStringView(members_[*it].first) != key) {
        return nullptr;
    }
    return &members_[*it].second;
}

QStringList JsonObject::keys() const {
    QStringList result;
    result.reserve(size());
    for (const Member& member : members_) {
        result.append(member.first);
    }
    return result;
}

bool JsonObject::hasExactKeys(std::initializer_list<QStringView> expected) const {
    if (members_.size() != expected.size()) {
        return false;
    }
    // Keys are distinct, so as many keys that are all expected are the set.
    return std::all_of(expected.begin(), expected.end(), [this](QStringView key) { return contains(key); });
}

}  // namespace framewell::platform
