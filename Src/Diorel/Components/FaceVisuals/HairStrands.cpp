/*
 * Collects guide strands from a scene hierarchy and reshapes them in two further stages.
 * populateLoadedStrands groups the splines by point count, buildStrandsForProcessing copies those
 * groups or resamples them into one, and cutStrands then shortens or lengthens strands along their
 * own path. The stages share nothing but the maps passed in. Strand order within the maps follows
 * traversal and key order, and cutStrands relies on it to match strands with their measured
 * lengths.
 */
#include "Src/Diorel/Components/FaceVisuals/HairStrands.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Animation/SplineComponent.h"
#include "Src/Diorel/Core/SceneObject.h"

namespace BV::Diorel::Components::HairStrands {

// Appends to whatever the map already holds, so a caller that wants a fresh load clears it first.
void populateLoadedStrands(const SceneObject& root, const glm::mat4& /*matrix*/, HairStrandMap& strands) {
    // An explicit stack: strand hierarchies can be deep.
    std::vector<const SceneObject*> pending{&root};
    while (!pending.empty()) {
        const SceneObject* object = pending.back();
        pending.pop_back();
        for (const Component* component : object->getComponentList()) {
            const auto* spline = dynamic_cast<const SplineComponent*>(component);
            if (!spline) {
                continue;
            }
            const auto& points = spline->getPoints();
            if (spline->isEffectivelyEnabled() && points.size() >= 3) {
                strands[static_cast<std::uint32_t>(points.size())].push_back(points);
            }
            break;  // only the first spline component of an object counts
        }
        const auto& children = object->getChildren();
        // Pushed in reverse, the children leave the stack in their own order, which keeps strand
        // indices in hierarchy order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            pending.push_back(*it);
        }
    }
}

namespace {

// Uniform Catmull-Rom between p1 and p2: t = 0 gives p1 and t = 1 gives p2. At t = 0.5 the weights
// are -0.0625, 0.5625, 0.5625 and -0.0625.
glm::vec3 catmullRom(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3, float t) {
    const float t2 = t * t;
    const float t3 = t2 * t;
    return 0.5f * ((2.0f * t2 - t3 - t) * p0 + (3.0f * t3 - 5.0f * t2 + 2.0f) * p1 + (4.0f * t2 - 3.0f * t3 + t) * p2 +
                   (t3 - t2) * p3);
}

// Writes `count` points, which must be at least 1 because the ends are set through front and back.
// Both end points are taken over exactly.
void resample(const std::vector<glm::vec3>& source, std::uint32_t count, std::vector<glm::vec3>& out) {
    if (source.size() == count) {
        out = source;
        return;
    }
    out.resize(count, glm::vec3(0.0f));
    if (source.empty()) {
        return;
    }
    out.front() = source.front();
    out.back() = source.back();
    const auto m = static_cast<std::int64_t>(source.size());
    if (m < 3) {
        return;
    }
    // The parameter x runs over source indices. With 5 source points and a count of 8 the step is
    // 0.5, and the inner points sit at x = 0.5 up to 3.0, below the last index 4.
    const float step = static_cast<float>(m - 1) / static_cast<float>(count);
    float x = step;
    for (std::uint32_t k = 1; k + 1 < count; ++k, x += step) {
        const auto i = static_cast<std::int64_t>(std::floor(x));
        const float t = x - static_cast<float>(i);
        if (i + 1 >= m) {
            BV_LOG_WARNING("Unexpected condition at HairVisual::buildStrandsForProcessing!\n");
            return;
        }
        // At either end the missing outer control point is replaced by the nearer end of the
        // segment itself.
        const glm::vec3& p0 = source[static_cast<std::size_t>(i == 0 ? i : i - 1)];
        const glm::vec3& p1 = source[static_cast<std::size_t>(i)];
        const glm::vec3& p2 = source[static_cast<std::size_t>(i + 1)];
        const glm::vec3& p3 = source[static_cast<std::size_t>(i + 2 > m - 1 ? i + 1 : i + 2)];
        out[k] = catmullRom(p0, p1, p2, p3, t);
    }
}

}  // namespace

// The two maps must be different objects: the resampling branch inserts its target group into the
// output before it walks the input.
void buildStrandsForProcessing(std::uint32_t pointCount, const HairStrandMap& input, HairStrandMap& output) {
    if (pointCount < 3) {
        for (const auto& [key, group] : input) {
            // emplace leaves a group already present under that key as it is, so the output should
            // start empty.
            output.emplace(key, group);
        }
        return;
    }
    std::size_t total = 0;
    for (const auto& entry : input) {
        total += entry.second.size();
    }
    auto& target = output[pointCount];
    // Sized once for all groups, then filled in ascending key order through one running index.
    target.resize(total);
    std::size_t k = 0;
    for (const auto& entry : input) {
        for (const auto& strand : entry.second) {
            resample(strand, pointCount, target[k++]);
        }
    }
}

void cutStrands(const HairStrandMap& input, HairStrandMap& output, bool relative, float scale) {
    // All lengths come from the input before anything is written: output may be input.
    std::vector<std::vector<float>> lengths;
    float maxLength = 0.0f;
    for (const auto& entry : input) {
        for (const auto& strand : entry.second) {
            // c[k] is the path length from the root to point k, so the last entry is the strand's
            // whole length.
            std::vector<float> c(strand.size(), 0.0f);
            for (std::size_t k = 1; k < strand.size(); ++k) {
                c[k] = c[k - 1] + glm::length(strand[k] - strand[k - 1]);
            }
            if (!c.empty()) {
                maxLength = std::max(maxLength, c.back());
            }
            lengths.push_back(std::move(c));
        }
    }
    if (&output != &input)
        output = input;
    const float target = maxLength * scale;
    std::size_t index = 0;
    // Map order matches the input's, so `lengths` lines up strand by strand.
    for (auto& entry : output) {
        for (auto& strand : entry.second) {
            // The index advances before any skip below; otherwise later strands would be paired
            // with the wrong lengths.
            const std::vector<float>& c = lengths[index++];
            const std::size_t n = strand.size();
            if (n <= 1) {
                continue;
            }
            const float length = c[n - 1];
            // With scale 0.5 and strands of length 10 and 4, relative mode has a target of 5: the
            // first is cut to 5 and the second stays. Without it they become 5 and 2.
            const float wanted = relative ? target : scale * length;
            // Coincident points have no length to scale.
            if (!(length > 0.0f) || (relative && target > length) || (!relative && wanted == length)) {
                continue;
            }
            // Runs from tip to root because each new point is read from points at or below its own
            // index, which must still be the old ones when cutting in place.
            for (std::size_t i = n - 1; i >= 1; --i) {
                // Points at path lengths 0, 1 and 3 with a wanted length of 1.5 move to 0, 0.5 and
                // 1.5. When lengthening, j stays at i and f exceeds 1, so the point is
                // extrapolated along its own segment.
                const float s = c[i] / length * wanted;
                std::size_t j = i;
                while (j >= 1 && !(s >= c[j - 1])) {
                    --j;
                }
                // Reached when s lies below 0, as with a negative scale, or is NaN; the point then
                // collapses onto the root.
                if (j == 0) {
                    strand[i] = strand[0];
                    continue;
                }
                const float span = c[j] - c[j - 1];
                const float f = span > 0.0f ? (s - c[j - 1]) / span : 0.0f;
                strand[i] = strand[j - 1] + f * (strand[j] - strand[j - 1]);
            }
        }
    }
}

}  // namespace BV::Diorel::Components::HairStrands
