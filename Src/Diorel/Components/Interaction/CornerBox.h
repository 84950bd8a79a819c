#pragma once
// A box given by its minimum and maximum corners, as the manipulation's distance limit and
// depth adjustment take a mesh's bounds into other spaces: transformed corner by corner
// (with the division by w) and bounded again.

#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace BV::Diorel::Components {

class CornerBox {
public:
    CornerBox(const glm::vec3& min, const glm::vec3& max) : min_(min), max_(max) {}

    const glm::vec3& getMin() const { return min_; }
    const glm::vec3& getMax() const { return max_; }
    // The eight corners, top (max y) first: (max, max, max), (max, max, min), (min, max, min),
    // (min, max, max), then the same four at min y. Made on first request, kept until the
    // box changes.
    const std::vector<glm::vec3>& getCorners() const;
    // Replaces the box by the bounds of its corners mapped by `matrix` as points.
    void transform(const glm::mat4& matrix);

private:
    glm::vec3 min_;
    glm::vec3 max_;
    mutable std::vector<glm::vec3> corners_;
};

}  // namespace BV::Diorel::Components
