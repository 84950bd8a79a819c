#include "Src/Tracking/TrackingRequirements.h"

namespace BV::TrackingRequirementsUtils {

std::vector<TrackingRequirements> enumerateRequirements(const TrackingRequirements& mask) {
    std::vector<TrackingRequirements> bits;
    for (TrackingRequirements rest = mask; rest != 0; rest &= rest - 1)
        bits.push_back(rest & (~rest + 1));
    return bits;
}

}  // namespace BV::TrackingRequirementsUtils
