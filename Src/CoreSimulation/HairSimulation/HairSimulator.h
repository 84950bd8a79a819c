#pragma once
// One group of hair strands hanging from a moving head: each strand is a chain
// of tetrahedra (a ghost point between every two input points) advanced by one
// implicit velocity step per fixed sub-step of 1/frameRate seconds.

#include "Src/BrevantTracking/Utilities/NonCopyable.h"
#include "Src/CoreSimulation/Collider.h"
#include "Src/CoreSimulation/CollisionSolver.h"
#include "Src/CoreSimulation/HairSimulation/HairSimulationParam.h"
#include "Src/CoreSimulation/Transform.h"
#include "Src/CoreSimulation/WindSolver.h"

#include <Eigen/SparseCholesky>
#include <Eigen/SparseCore>
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace BV::CoreSimulation::HairSimulation {

class HairSimulator : public Utilities::NonCopyable {
public:
    // Keeps a reference to `param`, read anew every sub-step.
    explicit HairSimulator(const HairSimulationParam& param);
    virtual ~HairSimulator();

    // Every strand has the same point count k ≥ 3; reset must follow.
    void setHair(const std::vector<std::vector<glm::vec3>>& strands);
    void reset(const Transform& head);
    void resetColliders();
    // The collider must live unchanged until the next resetColliders.
    void addCollider(const Collider& collider);
    void setMotion(const Transform& head);
    // Advances whole sub-steps, at most four per call.
    void run(float dt);

    void advanceStep();
    void prepareSimulation();
    void updateStatic();
    void solveVelocity();
    void updatePosition();
    void limitStrain();
    void finishValues();

    // Rest distance from point i of strand s to point i + m (m = 1…3).
    float restLength(std::int32_t s, std::int32_t i, std::int32_t m) const {
        return restLengths[static_cast<std::size_t>(3 * pointsPerStrand * s + 3 * i + m - 1)];
    }

    std::int32_t strandCount = 0;
    std::int32_t pointsPerStrand = 0;
    float stiffnessScale = 1.0f;
    std::vector<glm::vec3> restPositions;
    // What callers read: input point j of strand s at s·N + 2j.
    std::vector<glm::vec3> newPositions;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> velocities;
    std::vector<glm::vec3> previousVelocities;
    std::vector<float> blockRows;
    std::vector<float> rightHandSide;
    // The lower triangle of one strand's reduced system (its free points); the
    // pattern is fixed by prepareSimulation, which also has the solver analyse it.
    using SystemMatrix = Eigen::SparseMatrix<float, Eigen::ColMajor, int>;
    SystemMatrix systemMatrix;
    Eigen::SimplicialLDLT<SystemMatrix, Eigen::Lower, Eigen::AMDOrdering<int>> solver;
    // The last strand's reduced right-hand side and its solution.
    Eigen::VectorXf reducedRightHandSide;
    Eigen::VectorXf reducedSolution;
    std::vector<float> restLengths;
    std::vector<float> restAltitudes;
    float timeAccumulator = 0.0f;
    float stepScale = 1.0f;
    float stepEndFraction = 0.0f;
    float stepStartFraction = 0.0f;
    Transform reachedTransform;
    Transform targetTransform;
    std::vector<const Collider*> colliders;
    WindSolver windSolver;
    std::vector<glm::vec3> linkPoints;
    CollisionSolver collisionSolver;

private:
    void computeRestMeasures(const AffineMap& map);
    float& block(std::int32_t i, std::int32_t m, std::int32_t r, std::int32_t col) {
        return blockRows[static_cast<std::size_t>(36 * i + 12 * r + 3 * m + col)];
    }
    void addToDiagonal(std::int32_t i, const float j[3][3]);
    void solveStrand(std::int32_t s);

    const HairSimulationParam& param_;
    bool reportedFailedSolve_ = false;
};

}  // namespace BV::CoreSimulation::HairSimulation
