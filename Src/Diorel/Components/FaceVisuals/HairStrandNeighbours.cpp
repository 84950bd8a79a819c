/*
 * Picks up to two neighbour strands for each strand, working inside one point-count group at a
 * time and writing strand indices into a list parallel to that group. Two searches exist:
 * populateStrandNeigbours compares every pair of roots directly, while populateStrandNeigboursOld
 * starts chain walks that alternate between findNearestNeighbourStrand and
 * findAndSetNextNeigbourStrand. Both compare squared root distances and root directions, and both
 * read the links already written while they go on, so the result depends on strand order.
 */
#include "Src/Diorel/Components/FaceVisuals/HairStrandNeighbours.h"

#include <algorithm>
#include <limits>

#include <glm/geometric.hpp>

namespace BV::Diorel::Components::HairStrandNeighbours {

namespace {

// Unit vector of the first segment. A strand with one point, or with two coincident first points,
// gives the zero vector, whose dot product with anything is 0, so a cosine threshold of 0 or more
// rejects it.
glm::vec3 rootDirection(const std::vector<glm::vec3>& strand) {
    if (strand.size() < 2) {
        return glm::vec3(0.0f);
    }
    const glm::vec3 d = strand[1] - strand[0];
    const float length = glm::length(d);
    return length > 0.0f ? d / length : glm::vec3(0.0f);
}

// Both strands need at least one point, since the roots are read without a check.
float rootDistance2(const std::vector<glm::vec3>& a, const std::vector<glm::vec3>& b) {
    const glm::vec3 d = b[0] - a[0];
    return glm::dot(d, d);
}

// Adds the squares of the segment lengths, not the lengths: three segments of length 2 give 12.
// The result therefore depends on how finely a strand is divided, and compares well only between
// strands of equal point count.
float squaredSegmentSum(const std::vector<glm::vec3>& strand) {
    float sum = 0.0f;
    for (std::size_t k = 1; k < strand.size(); ++k) {
        const glm::vec3 d = strand[k] - strand[k - 1];
        sum += glm::dot(d, d);
    }
    return sum;
}

}  // namespace

void populateStrandNeigbours(const HairStrandMap& strands, HairStrandNeighbourMap& neighbours, float radius,
                             float lengthThreshold, float cosThreshold) {
    neighbours.clear();
    const float r2 = radius * radius;
    const bool lengthTest = lengthThreshold > 0.0f;
    const float l2 = lengthThreshold * lengthThreshold;
    for (const auto& [key, group] : strands) {
        auto& list = neighbours[key];
        const auto count = static_cast<std::int32_t>(group.size());
        // Every strand starts unlinked. The list has the group's size, so a strand index is valid
        // in both.
        list.assign(group.size(), {-1, -1});
        std::vector<glm::vec3> directions;
        std::vector<float> sums;
        for (const auto& strand : group) {
            directions.push_back(rootDirection(strand));
            // The sums stay 0 when the length test is off, which keeps both vectors indexed like
            // the group.
            sums.push_back(lengthTest && key > 1 ? squaredSegmentSum(strand) : 0.0f);
        }
        for (std::int32_t j = 0; j < count; ++j) {
            float best = std::numeric_limits<float>::max();
            float second = std::numeric_limits<float>::max();
            for (std::int32_t k = 0; k < count; ++k) {
                // Skipping strands that already name j keeps a pair linked one way. The cosine
                // test is written negated so that a NaN direction is rejected too.
                if (k == j || list[k].first == j || !(glm::dot(directions[j], directions[k]) > cosThreshold)) {
                    continue;
                }
                const float d2 = rootDistance2(group[j], group[k]);
                // Here the radius is a minimum: roots closer than it are passed over. The sums are
                // held against the squared threshold because they are sums of squares.
                if (d2 < r2 || list[k].second == j || (lengthTest && std::abs(sums[j] - sums[k]) > l2)) {
                    continue;
                }
                if (d2 < best) {
                    // The former nearest strand moves to second place before it is replaced. With
                    // candidates at distances 5, 3 and 4, the 5 comes first, the 3 pushes it to
                    // second, and the 4 then takes second place from it.
                    if (second > best) {
                        list[j].second = list[j].first;
                        second = best;
                    }
                    list[j].first = k;
                    best = d2;
                } else if (d2 < second) {
                    list[j].second = k;
                    second = d2;
                }
            }
        }
    }
}

std::int32_t findNearestNeighbourStrand(const HairStrandCollection& group, const HairStrandNeighbourList& list,
                                        const std::vector<std::int32_t>& visited, std::int32_t centre, float radius,
                                        float cosThreshold) {
    if (group.empty() || (list[centre].first >= 0 && list[centre].second >= 0)) {
        return -1;
    }
    const glm::vec3 direction = rootDirection(group[centre]);
    const float r2 = radius * radius;
    float best = std::numeric_limits<float>::max();
    std::int32_t found = -1;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(group.size()); ++i) {
        if (i == centre || i == list[centre].first || i == list[centre].second ||
            std::find(visited.begin(), visited.end(), i) != visited.end() ||
            !(glm::dot(direction, rootDirection(group[i])) > cosThreshold)) {
            continue;
        }
        const float d2 = rootDistance2(group[centre], group[i]);
        // The radius is a maximum here and a root exactly on it still counts. The strict
        // comparison with best lets the lower index win a tie.
        if (d2 <= r2 && d2 < best) {
            best = d2;
            found = i;
        }
    }
    return found;
}

// A loop, not a recursion: the chain can be as long as the group.
void findAndSetNextNeigbourStrand(HairStrandNeighbourSearchType type, const HairStrandCollection& group, std::int32_t a,
                                  std::int32_t b, std::vector<std::int32_t>& visited, float radius, float cosThreshold,
                                  HairStrandNeighbourList& list) {
    while (true) {
        visited.push_back(a);
        list[a].first = b;
        // A strand already holding both neighbours yields -1 as centre, which ends the walk there.
        const std::int32_t centre = type == HairStrandNeighbourSearchType::NearestOnNext ? b : a;
        const std::int32_t c = findNearestNeighbourStrand(group, list, visited, centre, radius, cosThreshold);
        if (c < 0) {
            return;
        }
        list[a].second = c;
        // The pair moves on by one link: from (0, 1) with 2 found, strand 0 holds (1, 2) and the
        // next pass handles (1, 2). Each new a was not visited before, so the walk ends after at
        // most one pass per strand.
        a = b;
        b = c;
    }
}

void populateStrandNeigboursOld(HairStrandNeighbourSearchType type, const HairStrandMap& strands, float radius,
                                float cosThreshold, HairStrandNeighbourMap& neighbours) {
    neighbours.clear();
    for (const auto& [key, group] : strands) {
        auto& list = neighbours[key];
        list.assign(group.size(), {-1, -1});
        for (std::int32_t d = 0; d < static_cast<std::int32_t>(group.size()); ++d) {
            if (list[d].first == -1) {
                const std::int32_t c = findNearestNeighbourStrand(group, list, {}, d, radius, cosThreshold);
                if (c >= 0) {
                    std::vector<std::int32_t> visited;
                    findAndSetNextNeigbourStrand(type, group, d, c, visited, radius, cosThreshold, list);
                }
            } else if (list[d].second == -1) {
                // A half-linked strand resumes from its existing first neighbour, with an empty
                // visited list.
                std::vector<std::int32_t> visited;
                findAndSetNextNeigbourStrand(type, group, d, list[d].first, visited, radius, cosThreshold, list);
            }
        }
    }
}

}  // namespace BV::Diorel::Components::HairStrandNeighbours
