#pragma once
// The user's data as the user-data tracker reported it in the last frame.

#include <string>

#include "Src/CoreManager/ContextProviders/ContextProviderBase.h"
#include "Src/Tracking/TrackingRecords.h"

namespace BV {

class UserDataProvider : public ContextProviderBase {
public:
    // Replaced every frame, also by an empty map.
    void updateContext(const TrackingData* data) override;
    // "userdata" 0x4000.
    const std::unordered_map<std::string, uint32_t>& getRequestMappings() const override;

    bool has(const std::string& property) const { return data_.count(property) != 0; }
    // The property's text; a missing one is logged and gives an empty text.
    std::string get(const std::string& property) const;

private:
    UserDataMap data_;  // the last frame's
};

}  // namespace BV
