/*
 * Simulates strands of hair that hang from a moving head, in sub-steps of fixed length. setHair
 * stores the strands in the head's frame, reset places them in the world and builds all derived
 * data, and from then on setMotion gives the head's new pose and run advances towards it. Strands
 * keep the given points at even indices and a helper "ghost" point between each two at odd ones.
 * Within a sub-step velocities lead to newPositions, which become positions only at the end.
 */
#include "Src/CoreSimulation/HairSimulation/HairSimulator.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace BV::CoreSimulation::HairSimulation {

namespace {
constexpr float STEP_UNIT = 0.033333335f;  // 1/30 s
constexpr int MAX_STEPS_PER_RUN = 4;

// The floor makes a zero vector come out as zero, not NaN.
glm::vec3 unitFloor(const glm::vec3& v) { return v / std::max(1e-6f, glm::length(v)); }
}  // namespace

HairSimulator::HairSimulator(const HairSimulationParam& param) : param_(param) {}

HairSimulator::~HairSimulator() = default;

void HairSimulator::setHair(const std::vector<std::vector<glm::vec3>>& strands) {
    const std::int32_t k = strands.empty() ? 0 : static_cast<std::int32_t>(strands.front().size());
    if (k < 3 || std::any_of(strands.begin(), strands.end(),
                             [k](const auto& s) { return static_cast<std::int32_t>(s.size()) != k; })) {
        return;  // groups of unequal or too short strands are the caller's fault; keep the old hair
    }
    strandCount = static_cast<std::int32_t>(strands.size());
    // Room for one ghost between each two given points: 4 points become 7. The odd slots stay zero
    // until prepareSimulation fills them, so reset must follow before hair is run.
    pointsPerStrand = 2 * k - 1;
    const auto total = static_cast<std::size_t>(strandCount) * static_cast<std::size_t>(pointsPerStrand);
    for (auto* points : {&restPositions, &newPositions, &positions, &velocities, &previousVelocities}) {
        points->assign(total, glm::vec3(0.0f));
    }
    for (std::int32_t s = 0; s < strandCount; ++s) {
        for (std::int32_t j = 0; j < k; ++j) {
            restPositions[static_cast<std::size_t>(s * pointsPerStrand + 2 * j)] =
                strands[static_cast<std::size_t>(s)][static_cast<std::size_t>(j)];
        }
    }
    // Grows with the square of the strand's length in points: 20 points give 1, 11 points give
    // 0.25.
    const float ratio = static_cast<float>(k - 2) / 18.0f;
    stiffnessScale = ratio * ratio;
}

void HairSimulator::reset(const Transform& head) {
    targetTransform = head;
    reachedTransform = head;
    timeAccumulator = 0.0f;
    // Must come after reachedTransform is set, which the rest measures are taken with, and before
    // the loop below, which copies the ghost points it creates.
    prepareSimulation();
    std::fill(velocities.begin(), velocities.end(), glm::vec3(0.0f));
    std::fill(previousVelocities.begin(), previousVelocities.end(), glm::vec3(0.0f));
    const AffineMap map = head.affineMap();
    for (std::size_t i = 0; i < restPositions.size(); ++i) {
        positions[i] = apply(map, restPositions[i]);
        newPositions[i] = positions[i];
    }
}

void HairSimulator::resetColliders() { colliders.clear(); }

// Keeps the address only, so the collider must live until resetColliders drops it.
void HairSimulator::addCollider(const Collider& collider) { colliders.push_back(&collider); }

void HairSimulator::setMotion(const Transform& head) { targetTransform = head; }

void HairSimulator::prepareSimulation() {
    const std::int32_t n = pointsPerStrand;
    blockRows.assign(static_cast<std::size_t>(36 * n), 0.0f);
    rightHandSide.assign(static_cast<std::size_t>(3 * n), 0.0f);
    // The first three points of a strand follow the head, so only the other n - 3 are unknowns
    // with three coordinates each: n = 7 gives 12.
    const int dim = std::max(3 * n - 9, 0);
    auto& matrix = systemMatrix;
    matrix.resize(dim, dim);
    matrix.setZero();
    // Strands of three points or fewer (or none) have no system: a reserve of
    // no columns leaves a matrix that Eigen's compression reads past.
    if (dim > 0) {
        matrix.reserve(Eigen::VectorXi::Constant(dim, 12));
        for (int r = 0; r < dim; ++r) {
            // Fills the lower triangle for a point and the three before it, at most 12 entries in
            // a row. The ones are placeholders: analyzePattern needs only where entries are.
            for (int q = std::max(3 * (r / 3) - 9, 0); q <= r; ++q) {
                matrix.insert(r, q) = 1.0f;
            }
        }
        matrix.makeCompressed();
        solver.analyzePattern(matrix);
    }

    if (n >= 2) {
        static const glm::vec3 REFERENCES[4] = {{1, 0, 0}, {0, 0, 1}, {-1, 0, 0}, {0, 0, -1}};
        for (std::int32_t s = 0; s < strandCount; ++s) {
            glm::vec3* rest = restPositions.data() + static_cast<std::size_t>(s * n);
            int segment = 0;
            for (std::int32_t j = 1; j <= n - 2; j += 2, ++segment) {
                const glm::vec3 a = rest[j - 1];
                const glm::vec3 b = rest[j + 1];
                const float g = glm::length(b - a);
                const glm::vec3 d = (b - a) / std::max(1e-6f, g);
                // The reference direction turns a quarter for each segment, so successive ghosts
                // do not all lie on one side of the strand.
                const glm::vec3 e = REFERENCES[segment % 4];
                const glm::vec3 p = e - glm::dot(e, d) * d;
                const glm::vec3 normal = p / std::max(1e-6f, glm::length(p));
                // Puts the ghost at the tip of an equilateral triangle over the segment: for
                // length 2 it sits 1.732 from the middle and 2 from both ends.
                rest[j] = (a + b) * 0.5f + normal * g * 1.7320508f * 0.5f;
            }
        }
    }
    computeRestMeasures(reachedTransform.affineMap());
    // n is odd, so the halving is exact: 7 points give 2 links a strand, the 4 given points less
    // two.
    const std::int32_t linkCount = strandCount * std::max(n - 3, 0) / 2;
    collisionSolver.setPointSize(linkCount);
    linkPoints.assign(static_cast<std::size_t>(linkCount), glm::vec3(0.0f));
}

// Measures after mapping, so the head's scale is part of the lengths. Each point has three slots,
// for the distances to the next one, two and three points; slots past the strand's end stay 0.
void HairSimulator::computeRestMeasures(const AffineMap& map) {
    const std::int32_t n = pointsPerStrand;
    restLengths.assign(static_cast<std::size_t>(3 * n * strandCount), 0.0f);
    restAltitudes.assign(static_cast<std::size_t>(4 * std::max(n - 3, 0) * strandCount), 0.0f);
    std::vector<glm::vec3> mapped(static_cast<std::size_t>(n));
    for (std::int32_t s = 0; s < strandCount; ++s) {
        for (std::int32_t i = 0; i < n; ++i) {
            mapped[static_cast<std::size_t>(i)] = apply(map, restPositions[static_cast<std::size_t>(s * n + i)]);
        }
        for (std::int32_t i = 0; i < n - 1; ++i) {
            for (std::int32_t m = 1; m <= std::min(3, n - 1 - i); ++m) {
                restLengths[static_cast<std::size_t>(3 * n * s + 3 * i + m - 1)] =
                    glm::length(mapped[static_cast<std::size_t>(i + m)] - mapped[static_cast<std::size_t>(i)]);
            }
        }
        for (std::int32_t j = 0; j + 3 < n; ++j) {
            for (std::int32_t t = 0; t < 4; ++t) {
                const glm::vec3& p = mapped[static_cast<std::size_t>(j + t)];
                const glm::vec3& q = mapped[static_cast<std::size_t>(j + (t + 1) % 4)];
                const glm::vec3& o = mapped[static_cast<std::size_t>(j + (t + 2) % 4)];
                const glm::vec3& r = mapped[static_cast<std::size_t>(j + (t + 3) % 4)];
                const glm::vec3 normal = unitFloor(glm::cross(q - o, r - o));
                // The signed height of point t over the plane of the other three in a group of
                // four neighbours. The sign depends on the points' order, and a flat group gives
                // 0.
                restAltitudes[static_cast<std::size_t>(4 * (n - 3) * s + 4 * j + t)] = glm::dot(o - p, normal);
            }
        }
    }
}

void HairSimulator::run(float dt) {
    timeAccumulator += dt;
    const auto rate = static_cast<float>(param_.frameRate);
    // A rate of 0 or less gives an infinite or negative step and no sub-step below.
    const float h = 1.0f / rate;
    // Sub-step length in units of 1/30 s: a frameRate of 60 gives 0.5.
    stepScale = h / STEP_UNIT;
    const float scaled = timeAccumulator * rate;
    if (!(scaled >= 1.0f)) {
        return;  // the time stays in the accumulator
    }
    // Tests against 5 before casting, so a huge time cannot overflow the integer.
    int count = scaled >= 5.0f ? MAX_STEPS_PER_RUN + 1 : static_cast<int>(scaled);
    const bool lagging = count > MAX_STEPS_PER_RUN;
    if (lagging) {
        count = MAX_STEPS_PER_RUN;
    }
    const float accumulated = timeAccumulator;
    for (int i = 1; i <= count; ++i) {
        // Fractions of the way from the reached to the target pose. With 2.5 steps of time saved
        // up, two sub-steps end at 0.4 and 0.8.
        stepEndFraction = static_cast<float>(i) * h / accumulated;
        stepStartFraction = static_cast<float>(i - 1) * h / accumulated;
        advanceStep();
    }
    // Moved only after the loop, because every sub-step interpolates from the same starting pose.
    reachedTransform = Transform::interpolate(reachedTransform, targetTransform, stepEndFraction);
    // When lagging, the time beyond four steps is dropped: at 30 a second, 0.2 s is 6 steps, 4 run
    // and none carry over. Otherwise the part step is kept for the next call.
    timeAccumulator = lagging ? 0.0f : accumulated - static_cast<float>(count) / rate;
}

void HairSimulator::advanceStep() {
    // The order matters: the root velocities are set before the solve, and the strain limit
    // corrects newPositions before finishValues commits them.
    updateStatic();
    solveVelocity();
    updatePosition();
    limitStrain();
    finishValues();
}

void HairSimulator::updateStatic() {
    const Transform step = Transform::interpolate(reachedTransform, targetTransform, stepEndFraction);
    const AffineMap map = step.affineMap();
    const float c = stepScale;
    for (std::int32_t s = 0; s < strandCount; ++s) {
        for (std::int32_t i = 0; i < 3; ++i) {
            const auto at = static_cast<std::size_t>(s * pointsPerStrand + i);
            // Chosen so that updatePosition lands the point exactly on the head's pose. Dividing
            // by c undoes its multiplication: a move of 1 with c = 0.5 needs velocity 2.
            velocities[at] = (apply(map, restPositions[at]) - positions[at]) / c;
        }
    }
    bool scaleChanged = false;
    for (int col = 0; col < 4 && !scaleChanged; ++col) {
        for (int row = 0; row < 4; ++row) {
            // Compares every matrix element, not scale alone, so any change of pose between
            // reached and target rebuilds the rest measures.
            if (!(reachedTransform.matrix[col][row] == targetTransform.matrix[col][row])) {
                scaleChanged = true;
                break;
            }
        }
    }
    if (scaleChanged) {
        computeRestMeasures(map);
    }
}

void HairSimulator::updatePosition() {
    const float c = stepScale;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        newPositions[i] = positions[i] + c * velocities[i];
    }
}

// Walks from root to tip and sets each given point at its rest distance from the corrected one
// before it, keeping the direction. This undoes shortening as well as stretch. Velocities are left
// as solved.
void HairSimulator::limitStrain() {
    const std::int32_t n = pointsPerStrand;
    if (!param_.stretchLimitEnable || n < 5) {
        return;
    }
    for (std::int32_t s = 0; s < strandCount; ++s) {
        glm::vec3* x = newPositions.data() + static_cast<std::size_t>(s * n);
        glm::vec3 a = x[0];
        glm::vec3 b = x[2];
        for (std::int32_t k = 4; k < n; k += 2) {
            const float rest = restLength(s, k - 2, 2);
            const glm::vec3 p = x[k];
            const glm::vec3 ghost = x[k - 1];
            const glm::vec3 dA = (p - a) / std::max(1e-6f, glm::length(p - a));
            const glm::vec3 dB = (p - b) / std::max(1e-6f, glm::length(p - b));
            x[k] = b + rest * dB;
            glm::vec3 g = ghost - a;
            // Removing the parts along both directions leaves the side on which the ghost stood,
            // so it keeps its turn about the strand.
            g -= glm::dot(g, dA) * dA;
            g -= glm::dot(g, dB) * dB;
            const glm::vec3 normal = g / std::max(1e-6f, glm::length(g));
            x[k - 1] = b + (rest * 0.5f) * dB + (rest * 0.8660254f) * normal;
            // From here on a is the previous point's place before correction and b its place
            // after.
            a = p;
            b = x[k];
        }
    }
}

void HairSimulator::finishValues() {
    positions = newPositions;
    previousVelocities = velocities;
}

}  // namespace BV::CoreSimulation::HairSimulation
