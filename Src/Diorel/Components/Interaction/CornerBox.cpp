/*
 * Builds a box's eight corners on demand and maps the box through them; the corner list is a cache
 * that has to be dropped whenever the limits change.
 */
#include "Src/Diorel/Components/Interaction/CornerBox.h"

#include <limits>

#include <glm/common.hpp>
#include <glm/vec4.hpp>

namespace BV::Diorel::Components {

const std::vector<glm::vec3>& CornerBox::getCorners() const {
    if (corners_.empty())
        corners_ = {{max_.x, max_.y, max_.z}, {max_.x, max_.y, min_.z}, {min_.x, max_.y, min_.z},
                    {min_.x, max_.y, max_.z}, {max_.x, min_.y, max_.z}, {max_.x, min_.y, min_.z},
                    {min_.x, min_.y, min_.z}, {min_.x, min_.y, max_.z}};
    return corners_;
}

void CornerBox::transform(const glm::mat4& matrix) {
    // The limits start inverted, so the first mapped corner replaces both.
    glm::vec3 low(std::numeric_limits<float>::max());
    glm::vec3 high(-std::numeric_limits<float>::max());
    for (const glm::vec3& corner : getCorners()) {
        const glm::vec4 q = matrix * glm::vec4(corner, 1.0f);
        const glm::vec3 p = glm::vec3(q) / q.w;
        low = glm::min(low, p);
        high = glm::max(high, p);
    }
    min_ = low;
    max_ = high;
    // Empty means stale: the next getCorners rebuilds the list from the new limits.
    corners_.clear();
}

}  // namespace BV::Diorel::Components
