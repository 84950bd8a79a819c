/*
 * Lookups in a map of named Any values, plus three shared key names built on first use.
 */
#include "Src/Common/ClientInterfaceData.h"

namespace BV {

const std::string& ClientInterfaceData::HeaderIdKey() {
    static const std::string KEY = "HeaderId";
    return KEY;
}
const std::string& ClientInterfaceData::DescriptionIdKey() {
    static const std::string KEY = "DescriptionId";
    return KEY;
}
const std::string& ClientInterfaceData::FaceFilteringEnabledKey() {
    static const std::string KEY = "FaceFilteringEnabled";
    return KEY;
}

// The reference is to the stored value itself: a later setValue on the same key changes what it
// shows, and it ends with this object.
const Any& ClientInterfaceData::getValue(const std::string& key) const {
    auto found = values_.find(key);
    if (found == values_.end())
        throw MissingKeyError(key);
    return found->second;
}

// The keys are copies, in the map's unspecified order.
std::vector<std::string> ClientInterfaceData::getKeys() const {
    std::vector<std::string> keys;
    keys.reserve(values_.size());
    for (const auto& [key, value] : values_)
        keys.push_back(key);
    return keys;
}

}  // namespace BV
