#include "Src/Tracking/TrackingRequirements.h"

namespace BV::TrackingRequirementsUtils {

std::vector<TrackingRequirements> enumerateRequirements(const TrackingRequirements& mask) {
    std::vector<TrackingRequirements> bits;
    forEachRequirement(mask, [&](TrackingRequirements bit) { bits.push_back(bit); });
    return bits;
}

}  // namespace BV::TrackingRequirementsUtils
