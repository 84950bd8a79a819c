/*
 * Builds the index-based ribbon mesh for hair that is drawn without simulation. The total vertex
 * count is checked first, then all arrays are sized once and filled strand by strand: the guide's
 * left and right vertices come first, and its instances are derived from them by adding an offset
 * per point. Two running bases, one for vertices and one for triangles, place each strand's block,
 * so the loops and the sizing must agree on the layout. The scatter comes from a hash of strand
 * and instance number, so equal input gives an equal mesh.
 */
#include "Src/Diorel/Components/FaceVisuals/HairFallbackGeometry.h"

#include <cmath>
#include <string>

#include "Src/Common/Exceptions.h"

namespace BV::Diorel::Components {

namespace {

// The result lies in 0 to 1 for negative input too, because floor rounds down: −0.25 gives 0.75.
float fract(float v) { return v - std::floor(v); }
float hash(float a) { return fract(std::sin(a) * 43758.547f); }

struct RandomTriple {
    float r1;
    glm::vec3 h;
};

// Chains three hashes, each fed by the results before it, and maps them from 0..1 to −1..1 for the
// direction h. r1 and h.x come from the same hash (h.x = 2·r1 − 1), so they are not independent.
RandomTriple randomTriple(float x) {
    const float r1 = hash(12.9898f * x + 78.233f * x);
    const float h1 = 2.0f * r1 - 1.0f;
    const float r2 = hash(78.233f * x + 12.9898f * h1);
    const float h2 = 2.0f * r2 - 1.0f;
    const float r3 = hash(78.233f * h2 + 12.9898f * h1);
    const float h3 = 2.0f * r3 - 1.0f;
    return {r1, {h1, h2, h3}};
}

}  // namespace

HairFallbackGeometry buildHairFallbackGeometry(const HairStrandMap& strands, const HairStrandNeighbourMap& neighbours,
                                               const HairInterpolationSettings& settings) {
    // The map key is the number of points in each strand of its group, so every strand must hold
    // at least that many points. Sums are 64-bit so that large instance counts reach the limit
    // check without wrapping at 32 bits.
    std::uint64_t pointCount = 0;
    for (const auto& [key, group] : strands) {
        pointCount += static_cast<std::uint64_t>(key) * group.size();
    }
    // The extra 1 is the guide itself, which is instance 0.
    const std::uint64_t instances =
        std::uint64_t{settings.singleInstanceCount} + std::uint64_t{settings.multiInstanceCount} + 1;
    // With 1600 points and 19 extra instances this is 2·1600·20 = 64000 and passes; one more
    // instance gives 67200 and throws. The check must precede the resizes and the 16-bit index
    // casts, which rely on it.
    const std::uint64_t vertexCount = 2 * pointCount * instances;
    if (vertexCount > HairFallbackConstants::MAX_VERTICES) {
        throw Diorel::LensSideException("[Diorel][HairVisual] Hair fallback mesh does not support more than " +
                                        std::to_string(HairFallbackConstants::MAX_VERTICES) +
                                        " vertices due to hardware limits. Decrease instance count in HairVisual "
                                        "component.\n");
    }
    HairFallbackGeometry mesh;
    // Must return before the index array is sized: 6 · 0 − 6 would wrap around in unsigned
    // arithmetic.
    if (pointCount == 0) {
        return mesh;
    }
    const auto vertices = static_cast<std::size_t>(vertexCount);
    mesh.positions.resize(vertices);
    mesh.positionsNext.resize(vertices);
    mesh.positionsPrevious.resize(vertices);
    mesh.strandProperties.resize(vertices);
    mesh.texture0.resize(vertices);
    // Sized as if all points formed one strand, so each further strand leaves unused entries. Two
    // strands of 3 points without extra instances get 30 entries and use 24, which is 8 triangles.
    mesh.indices.assign(static_cast<std::size_t>((6 * pointCount - 6) * instances), 0);
    const auto instanceCount = static_cast<std::uint32_t>(instances);

    std::size_t v = 0;
    std::size_t b = 0;
    // Joins the vertex pair at left to the next pair of the same strand with two triangles of
    // equal winding: left = 4 gives 4, 6, 5 and 7, 5, 6. The first argument counts triangles,
    // hence the factor 3 for the index position.
    auto writeTriangles = [&](std::size_t triangle, std::size_t left) {
        const std::size_t right = left + 1;
        const std::uint16_t corners[6] = {static_cast<std::uint16_t>(left),  static_cast<std::uint16_t>(left + 2),
                                          static_cast<std::uint16_t>(right), static_cast<std::uint16_t>(right + 2),
                                          static_cast<std::uint16_t>(right), static_cast<std::uint16_t>(left + 2)};
        for (int c = 0; c < 6; ++c) {
            mesh.indices[3 * triangle + static_cast<std::size_t>(c)] = corners[c];
        }
        // A maximum, because triangles arrive out of order: each point step visits all instances
        // before the next step.
        mesh.triangleCount = std::max<std::uint64_t>(mesh.triangleCount, triangle + 2);
    };

    for (const auto& [key, group] : strands) {
        const std::size_t n = key;
        const auto strandCount = static_cast<std::uint32_t>(group.size());
        const HairStrandNeighbourList* groupNeighbours = nullptr;
        // True only when multi instances are asked for. The neighbour map must then have an entry
        // for this key; otherwise it is not touched and may be empty.
        if (instanceCount > settings.singleInstanceCount + 1) {
            groupNeighbours = &neighbours.at(key);
        }
        const float total = static_cast<float>(strandCount) * static_cast<float>(instanceCount);
        for (std::uint32_t l = 0; l < strandCount; ++l) {
            const auto& p = group[l];
            // Drawn once per instance and reused for all points, so a copy keeps one direction
            // along its whole length.
            std::vector<RandomTriple> randoms(instanceCount);
            std::vector<float> blend(instanceCount, 0.0f);
            for (std::uint32_t i = 1; i < instanceCount; ++i) {
                // Numbers instances across the group, so x stays between 0 and 1. With 2 strands
                // and 3 instances, strand 1 instance 2 has id 5 and x = 5/6.
                const float id = static_cast<float>(l * instanceCount + i);
                const float x = id / total;
                randoms[i] = randomTriple(x);
                blend[i] = hash(12.9898f * x + 78.233f * ((total - id) / total));
            }
            for (std::size_t j = 0; j < n; ++j) {
                // 0 at the root and 1 at the tip; a one-point strand takes 0 instead of dividing
                // by zero.
                const float t = n > 1 ? static_cast<float>(j) / static_cast<float>(n - 1) : 0.0f;
                float along = t;
                if (settings.legacyStrandPosition) {
                    along = j == 0 ? 1.0f : (j == n - 1 ? 2.0f : 0.0f);
                }
                const std::size_t left = v + 2 * j;
                // The zero vector stands in for the missing neighbour at the root and at the tip.
                const glm::vec3 previous = j > 0 ? p[j - 1] : glm::vec3(0.0f);
                const glm::vec3 next = j + 1 < n ? p[j + 1] : glm::vec3(0.0f);
                for (int side = 0; side < 2; ++side) {
                    const std::size_t at = left + static_cast<std::size_t>(side);
                    mesh.positions[at] = p[j];
                    mesh.positionsNext[at] = next;
                    mesh.positionsPrevious[at] = previous;
                    mesh.strandProperties[at] = {side == 0 ? 1.0f : -1.0f, along, 0.0f};
                    mesh.texture0[at] = {side == 0 ? 0.0f : 1.0f, 1.0f - t};
                }
                if (j + 1 < n) {
                    writeTriangles(b + 2 * j, left);
                }
                for (std::uint32_t i = 1; i < instanceCount; ++i) {
                    const RandomTriple& random = randoms[i];
                    glm::vec3 offset;
                    float kind = 1.0f;
                    const auto singleOffset = [&] {
                        const float a = settings.bunchAberration;
                        const float r = settings.singleRadius;
                        // A negative aberration is scaled by the radius, so −1 narrows the spread
                        // from r at the root to exactly 0 at the tip. A positive one is added as
                        // it is: 0.5 with radius 0.5 widens from 0.5 to 1.
                        const float spread = (a < 0.0f ? a * r : a) * t + r;
                        return random.h * spread;
                    };
                    if (i <= settings.singleInstanceCount) {
                        offset = singleOffset();
                    } else {
                        // Neighbours are strand indices within the same group, which guarantees
                        // that they have a point j. A negative index means none; with both
                        // missing, the instance is placed and marked like a single one.
                        const auto [first, second] = groupNeighbours->at(l);
                        if (first < 0 && second < 0) {
                            offset = singleOffset();
                        } else {
                            // Moves from the guide towards the first neighbour, then from there
                            // towards the second. Guide at 0, first at 4 with blend 0.25 gives 1;
                            // second at 3 with r1 0.5 then gives 2.
                            glm::vec3 q = p[j];
                            if (first >= 0) {
                                q += blend[i] * (group[static_cast<std::size_t>(first)][j] - q);
                            }
                            if (second >= 0) {
                                q += random.r1 * (group[static_cast<std::size_t>(second)][j] - q);
                            }
                            offset = random.h * settings.multiNoise + (q - p[j]);
                            kind = 2.0f;
                        }
                    }
                    // Each instance occupies 2·n vertices behind the guide's: with n = 3, instance
                    // 2 starts 12 further on. The guide's pair for this point must already be
                    // written, as the copy reads it back.
                    const std::size_t copyLeft = left + 2 * n * i;
                    for (int side = 0; side < 2; ++side) {
                        const std::size_t from = left + static_cast<std::size_t>(side);
                        const std::size_t to = copyLeft + static_cast<std::size_t>(side);
                        mesh.positions[to] = mesh.positions[from] + offset;
                        mesh.positionsNext[to] = mesh.positionsNext[from] + offset;
                        mesh.positionsPrevious[to] = mesh.positionsPrevious[from] + offset;
                        mesh.texture0[to] = mesh.texture0[from];
                        mesh.strandProperties[to] = {mesh.strandProperties[from].x, mesh.strandProperties[from].y,
                                                     kind};
                    }
                    if (j + 1 < n) {
                        writeTriangles(b + (2 * n - 2) * i + 2 * j, copyLeft);
                    }
                }
            }
            // Steps over the guide and all its instances: 2·n vertices and 2·n − 2 triangles for
            // each.
            v += 2 * n * instanceCount;
            b += (2 * n - 2) * instanceCount;
        }
    }
    return mesh;
}

}  // namespace BV::Diorel::Components
