/*
 * Sorts candidate matches into rotation bins per group, scores each occupied bin with a circular
 * Gaussian and returns the matches of the winning bins. Group and bin are packed into one key,
 * numBins * groupId + bin, which later steps split by division and remainder; this relies on
 * non-negative ids. Bins hold pointers into the caller's candidates, and a match is copied once
 * its bin is accepted.
 */
#include "src/OE/Localizer/OrientationVoting.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>

namespace OE::Localizer {

namespace {

constexpr std::size_t OUTPUT_RESERVE = 3000;
constexpr float DEGREES_PER_STEP = 1.40625f;

struct Entry {
    int list;
    const Match* match;
};

}  // namespace

std::vector<float> votingKernel(int numBins, float sigmaDegrees) {
    // Converts sigma from degrees to bins: 32 bins and 15 degrees give 1.33, a width of 4 and five
    // taps weighing about 0.32, 0.75, 1, 0.75 and 0.32.
    const float sigma = static_cast<float>(numBins) * sigmaDegrees / 360.0f;
    int width = static_cast<int>(std::roundf(2.0f * sigma + 1.0f));
    // Keeps the taps within the number of bins, so the circular sum cannot visit a bin twice: 32
    // bins allow 31 taps, 2 bins allow one.
    width = std::min(width, numBins + numBins % 2 - 2);
    const int half = std::max(0, width / 2);
    std::vector<float> weights;
    for (int i = -half; i <= half; ++i)
        weights.push_back(std::exp(-static_cast<float>(i * i) / (2.0f * sigma * sigma)));
    return weights;
}

std::vector<Match> filterMatchingWithOrientationVoting(const std::vector<std::vector<Match>>& candidates,
                                                       const VotingFilterParams& params) {
    std::vector<Match> output;
    const int numBins = params.numBins;
    if (numBins <= 0)
        return output;
    for (const auto& list : candidates)
        for (const Match& m : list)
            if (m.groupId < 0)
                return output;
    output.reserve(OUTPUT_RESERVE);

    std::unordered_map<std::int64_t, std::vector<Entry>> bins;
    for (std::size_t j = 0; j < candidates.size(); ++j)
        for (const Match& m : candidates[j]) {
            // The signed step is read as unsigned: -64 becomes 192, or 270 degrees, which is bin
            // 24 of 32.
            const float angle = static_cast<float>(static_cast<std::uint8_t>(m.orientationDelta)) * DEGREES_PER_STEP;
            const int bin = static_cast<int>(static_cast<float>(numBins) * angle / 360.0f);
            const std::int64_t key = std::int64_t{numBins} * m.groupId + bin;
            bins[key].push_back({static_cast<int>(j), &m});
        }

    const std::vector<float> kernel = votingKernel(numBins, params.sigmaDegrees);
    const int taps = static_cast<int>(kernel.size());
    std::unordered_map<std::int64_t, int> best;
    std::vector<std::pair<std::int64_t, int>> votes;
    votes.reserve(bins.size());
    for (const auto& [key, entries] : bins) {
        const std::int64_t group = key / numBins;
        const int bin = static_cast<int>(key % numBins);
        int vote = 0;
        for (int t = 0; t < taps; ++t) {
            // Adding numBins keeps the remainder non-negative; for bin 0 of 32 the first of five
            // taps reads bin 30.
            const int neighbour = (t + numBins + bin - taps / 2) % numBins;
            const auto found = bins.find(std::int64_t{numBins} * group + neighbour);
            // The sum is cut to an integer after each tap, so two entries at weight 0.75 add 1 to
            // an empty vote.
            if (found != bins.end())
                vote = static_cast<int>(static_cast<float>(vote) +
                                        static_cast<float>(found->second.size()) * kernel[static_cast<std::size_t>(t)]);
        }
        int& groupBest = best[group];
        groupBest = std::max(groupBest, vote);
        votes.emplace_back(key, vote);
    }
    // Breaking ties by key makes the order independent of the map's iteration order.
    std::sort(votes.begin(), votes.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first > b.first;
    });

    const int maxBins = std::max(1, static_cast<int>(std::ceil(static_cast<float>(numBins) * params.maxBinFraction)));
    std::unordered_map<std::int64_t, int> binsTaken;
    for (const auto& [key, vote] : votes) {
        const std::int64_t group = key / numBins;
        if (!(static_cast<float>(vote) > static_cast<float>(best[group]) * params.voteRatio))
            continue;
        auto taken = binsTaken.find(group);
        if (taken == binsTaken.end()) {
            // Votes descend, so groups are admitted by their strongest bin. At the limit new
            // groups are skipped, while admitted ones may still add bins.
            if (static_cast<int>(binsTaken.size()) >= params.maxGroups)
                continue;
            taken = binsTaken.emplace(group, 0).first;
        }
        if (taken->second >= maxBins)
            continue;
        for (const Entry& entry : bins[key]) {
            Match copy = *entry.match;
            copy.queryIndex = entry.list;
            output.push_back(copy);
        }
        ++taken->second;
    }
    return output;
}

}  // namespace OE::Localizer
