#pragma once
// Wind as the curl of a vector potential swirling around an axis.

#include "Src/BrevantTracking/Utilities/NonCopyable.h"

#include <glm/vec3.hpp>

namespace BV::CoreSimulation {

class WindSolver : public Utilities::NonCopyable {
public:
    WindSolver() = default;
    virtual ~WindSolver() = default;

    void setWindDir(const glm::vec3& direction);
    void setWindCenter(const glm::vec3& center);
    glm::dvec3 potentialWind(double x, double y, double z) const;
    glm::vec3 getVelocity(const glm::vec3& point) const;

private:
    glm::dvec3 direction_{0.0, 0.0, 1.0};
    glm::dvec3 center_{0.0, 0.0, 0.0};
};

}  // namespace BV::CoreSimulation
