#pragma once
// Keeps the candidate matches whose in-plane rotation (frame orientation
// minus model orientation) falls into the strongest bins of a smoothed,
// circular, per-group histogram, limiting the groups and bins that survive.

#include <cstdint>
#include <vector>

namespace OE::Localizer {

struct Match {
    std::int32_t modelPointId = 0;
    std::int32_t modelClassId = 0;
    std::int32_t groupId = 0;
    float modelPosition[2] = {0.0f, 0.0f};
    float distance = 0.0f;
    std::int8_t orientationDelta = 0;  // 256 steps per turn
    std::int32_t queryIndex = 0;       // on output: the candidate list it came from
};
static_assert(sizeof(Match) == 32);

struct VotingFilterParams {
    std::int32_t numBins = 32;
    std::int32_t maxGroups = 15;
    float voteRatio = 0.2f;
    float maxBinFraction = 0.1f;
    float sigmaDegrees = 15.0f;
};

// Bins by descending vote, matches of a bin in input order. numBins <= 0
// and negative group ids are refused with an empty result.
std::vector<Match> filterMatchingWithOrientationVoting(const std::vector<std::vector<Match>>& candidates,
                                                       const VotingFilterParams& params);

// The smoothing weights, centre tap in the middle (an odd count).
std::vector<float> votingKernel(int numBins, float sigmaDegrees);

}  // namespace OE::Localizer
