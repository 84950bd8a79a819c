#pragma once
// Values keyed by name, exchanged with the host's client-interface delegate.

#include "Src/Common/Any.h"
#include "Src/Common/ExceptionBase.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace BV {

class ClientInterfaceData {
public:
    class MissingKeyError : public Exception {
    public:
        explicit MissingKeyError(const std::string& key) : Exception("No data present for key: " + key) {}
    };

    static const std::string& HeaderIdKey();
    static const std::string& DescriptionIdKey();
    static const std::string& FaceFilteringEnabledKey();

    // Throws MissingKeyError for a key that is not present.
    const Any& getValue(const std::string& key) const;
    bool has(const std::string& key) const { return values_.count(key) != 0; }
    std::vector<std::string> getKeys() const;
    void setValue(const std::string& key, Any value) { values_[key] = std::move(value); }

private:
    std::unordered_map<std::string, Any> values_;
};

}  // namespace BV
