/*
 * Holds a copy of the user data from the tracking frames and answers lookups from it, so a
 * property can be read between frames. A null frame leaves the copy as it was.
 */
#include "Src/CoreManager/ContextProviders/internal/UserDataProvider.h"

#include "Src/Common/Log.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {

void UserDataProvider::updateContext(const TrackingData* data) {
    // Compared first: the host's data rarely changes, and a copy every frame allocates.
    if (data && data_ != data->userTrackingData.userDataMap)
        data_ = data->userTrackingData.userDataMap;
}

const std::unordered_map<std::string, uint32_t>& UserDataProvider::getRequestMappings() const {
    static const std::unordered_map<std::string, uint32_t> MAPPINGS{{"userdata", 0x4000}};
    return MAPPINGS;
}

std::string UserDataProvider::get(const std::string& property) const {
    auto found = data_.find(property);
    if (found == data_.end()) {
        BV_LOG_ERROR("Property %s passed to UserDataProvider is not recognized\n", property.c_str());
        return {};
    }
    // The map's values are not plain strings; each lookup converts the value to text anew.
    return found->second.toString();
}

}  // namespace BV
