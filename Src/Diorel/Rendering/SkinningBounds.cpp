/*
 * Folds the boxes of bones and the reach of blend shapes into running minimum and maximum corners,
 * and sorts blend shape states by time. The functions share no state and none depends on another
 * having run.
 */
#include "Src/Diorel/Rendering/SkinningBounds.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Src/Diorel/Primitives/Mesh.h"

namespace BV::Diorel::Rendering {

namespace {
// Corners (0,0,0) and (2,4,6) give center (1,2,3) and half size (1,2,3). Corners still at their
// FLT_MAX and -FLT_MAX start give a negative half size, the same sign that getSkinAabb reads as a
// bone without a box.
Aabb boxOf(const glm::vec3& lo, const glm::vec3& hi) {
    const glm::vec3 center = (lo + hi) * 0.5f;
    return {center, hi - center};
}
}  // namespace

bool getSkinAabb(const Primitives::Mesh& mesh, const glm::mat4& inverseWorld,
                 const std::vector<glm::mat4>& boneMatrices, Aabb& bonePositions, Aabb& skinned) {
    if (mesh.boneAabbs.empty())
        return false;
    glm::vec3 pLo(FLT_MAX), pHi(-FLT_MAX), sLo(FLT_MAX), sHi(-FLT_MAX);
    for (std::size_t i = 0; i < boneMatrices.size(); ++i) {
        // Column 3 of a glm matrix is its translation. It is used without inverseWorld, so the two
        // output boxes lie in different spaces.
        const glm::vec3 position(boneMatrices[i][3]);
        pLo = glm::min(pLo, position);
        pHi = glm::max(pHi, position);
        // Bones without a box of their own (a mesh with fewer boxes than bones) add only their position.
        if (i >= mesh.boneAabbs.size() || mesh.boneAabbs[i].halfSize.x < 0.0f)
            continue;
        const Aabb moved = mesh.boneAabbs[i].getTransformed(inverseWorld * boneMatrices[i]);
        sLo = glm::min(sLo, moved.center - moved.halfSize);
        sHi = glm::max(sHi, moved.center + moved.halfSize);
    }
    bonePositions = boxOf(pLo, pHi);
    skinned = boxOf(sLo, sHi);
    return true;
}

void getBlendShapeAabbPadding(const Primitives::Mesh& mesh,
                              const std::unordered_map<std::string, FlatBlendShapeState>& states, glm::vec3& minReach,
                              glm::vec3& maxReach) {
    minReach = maxReach = glm::vec3(0.0f);
    for (const auto& shape : mesh.blendShapes) {
        const auto found = states.find(shape.name);
        if (found == states.end())
            continue;
        const float w = found->second.weight;
        // A negative weight swaps the ends, so both products enter both folds: deltas -1 and 2 at
        // weight -0.5 give 0.5 and -1, hence a reach from -1 to 0.5.
        const glm::vec3 a = shape.deltaMin * w, b = shape.deltaMax * w;
        minReach = glm::min(minReach, glm::min(a, b));
        maxReach = glm::max(maxReach, glm::max(a, b));
    }
}

void sortFlatBlendShapeStatesByElapsed(std::vector<FlatBlendShapeStateEntry>& entries) {
    // A NaN time sorts last, keeping the order strict.
    const auto key = [](const FlatBlendShapeStateEntry& e) {
        return std::isnan(e.state.elapsed) ? FLT_MAX : e.state.elapsed;
    };
    // std::sort is not stable, so entries with equal times may come out in any order.
    std::sort(entries.begin(), entries.end(),
              [&](const FlatBlendShapeStateEntry& a, const FlatBlendShapeStateEntry& b) { return key(a) < key(b); });
}

}  // namespace BV::Diorel::Rendering
