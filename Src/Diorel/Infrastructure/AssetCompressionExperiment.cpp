/*
 * Reads two text parameters of one experiment, the first choosing the archive format and the
 * second its compression level. Both functions accept a null provider.
 */
#include "Src/Diorel/Infrastructure/AssetCompressionExperiment.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Src/Common/Log.h"

namespace BV::Experiment::V2AssetCompressionExperiment {

bool isLnsCompressionType(const ExperimentProvider* provider) {
    if (!provider)
        return true;
    const std::string value = getStringOrDefault(provider, ExperimentName, CompressionTypeParameter);
    return value.empty() || value == "LNS";
}

int32_t compressionLevel(const ExperimentProvider* provider) {
    if (!provider)
        return MIN_LEVEL;
    const std::string value = getStringOrDefault(provider, ExperimentName, CompressionLevelParameter);
    if (value.empty())
        return MIN_LEVEL;
    // strtol sets errno on overflow but does not clear it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    char* end = nullptr;
    const long parsed = std::strtol(value.c_str(), &end, 10);
    // Text after the number is accepted: "5x" gives 5.
    if (end == value.c_str() || errno == ERANGE || parsed > INT32_MAX || parsed < INT32_MIN) {
        BV_LOG_ERROR("Invalid experiment value %s for experiment %s", value.c_str(), ExperimentName);
        return MIN_LEVEL;
    }
    // 30 becomes 22, and 0 becomes 1.
    return static_cast<int32_t>(std::clamp<long>(parsed, MIN_LEVEL, MAX_LEVEL));
}

}  // namespace BV::Experiment::V2AssetCompressionExperiment
