#pragma once
// Links every hair point to the points of other strands within a radius,
// through a uniform grid of at most 50 cells per axis.

#include "Src/BrevantTracking/Utilities/NonCopyable.h"

#include <glm/vec3.hpp>

#include <cstdint>
#include <vector>

namespace BV::CoreSimulation {

namespace CollisionSolverConstants {
constexpr std::int32_t MAX_CELLS_PER_AXIS = 50;
constexpr std::int32_t CELL_COUNT = MAX_CELLS_PER_AXIS * MAX_CELLS_PER_AXIS * MAX_CELLS_PER_AXIS;
}  // namespace CollisionSolverConstants

class CollisionSolver : public Utilities::NonCopyable {
public:
    CollisionSolver() = default;
    virtual ~CollisionSolver() = default;

    // Before buildLinks, with the number of points it will get.
    void setPointSize(std::int32_t count);
    // Points come grouped by strand, `perStrand` each; a strand never links to itself.
    void buildLinks(const std::vector<glm::vec3>& points, std::int32_t perStrand, float radius);
    const std::vector<std::vector<std::int32_t>>& getLinks() const { return links_; }

private:
    std::vector<std::vector<std::int32_t>> cells_;
    std::vector<std::vector<std::int32_t>> links_;
};

}  // namespace BV::CoreSimulation
