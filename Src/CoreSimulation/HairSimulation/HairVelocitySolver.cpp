// One linearised backward-Euler velocity step per strand:
// ((1 + δ + φ)·I + c²·K)·v = (1 + δ)·u + c·f + c²·K_a·v_a.

#include "Src/Common/Log.h"
#include "Src/CoreSimulation/HairSimulation/HairSimulator.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace BV::CoreSimulation::HairSimulation {

namespace {

// Dividing by at least 1e-6 turns a zero vector into zero instead of NaN, so two coincident points
// yield no direction and no force. Anything shorter than 1e-6 comes out shorter than unit length.
glm::vec3 unit(const glm::vec3& v) { return v / std::max(1e-6f, glm::length(v)); }

// Negative settings would make the system indefinite.
float nonNegative(float v) { return v > 0.0f ? v : 0.0f; }

// The matrix scale·n·nᵀ is stiff along n and gives no resistance across it. With scale ≥ 0 it has
// no negative eigenvalue, so adding it to the identity part keeps the system positive definite.
struct Outer {
    float m[3][3];
    Outer(const glm::vec3& n, float scale) {
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) {
                m[r][col] = scale * n[r] * n[col];
            }
        }
    }
};

// Collider poses worked out once before the strand loop. previousInverse brings a point into the
// collider's own space, current puts that same local point where the collider has it now, and
// previousLinear turns normals with the translation left at its default.
struct ColliderMaps {
    AffineMap current;
    AffineMap previousInverse;
    AffineMap previousLinear;
};

// Settings with the step factor c already inside: force terms carry one c, and matrix terms
// multiply by c once more to reach c². Damping is the exception, as it is divided by c.
struct Scaled {
    glm::vec3 gravity;
    float damping, drag;
    float stretch, bend, twist, collapse, preserve, repulsion;
};

}  // namespace

// Writes only the lower half of the symmetric 3×3 block, because solveStrand reads diagonal blocks
// at row ≥ column; the upper half stays zero.
void HairSimulator::addToDiagonal(std::int32_t i, const float j[3][3]) {
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col <= r; ++col) {
            block(i, 0, r, col) += j[r][col];
        }
    }
}

// Builds and solves the system strand by strand. Points 0 to 2 are not solved for: their entries
// in velocities must already hold this sub-step's motion, since solveStrand reads them as known
// values. Positions stay unchanged here, and previousVelocities supplies u. With fewer than four
// points nothing is free, hence the early return.
void HairSimulator::solveVelocity() {
    const std::int32_t n = pointsPerStrand;
    if (strandCount <= 0 || n < 4) {
        return;
    }
    const float c = stepScale;
    const AffineMap startMap = Transform::interpolate(reachedTransform, targetTransform, stepStartFraction).affineMap();
    const AffineMap endMap = Transform::interpolate(reachedTransform, targetTransform, stepEndFraction).affineMap();

    std::vector<ColliderMaps> maps;
    maps.reserve(colliders.size());
    for (const Collider* collider : colliders) {
        Transform linear;
        linear.matrix = collider->previousTransform.matrix;
        linear.rotation = collider->previousTransform.rotation;
        maps.push_back({collider->currentTransform.affineMap(), collider->previousTransform.inverseAffineMap(),
                        linear.affineMap()});
    }

    const float damp = nonNegative(param_.damp);
    // Damping weights the old velocity on both sides, so alone it leaves v = u and merely makes
    // the point harder to accelerate. Drag sits on the left side only and slows: with damping 0
    // and drag 1, a free point keeps u / 2.
    const Scaled k{param_.gravity * c,
                   0.25f * damp / c,
                   nonNegative(param_.friction) * c,
                   nonNegative(param_.stretchStiff) * c,
                   nonNegative(param_.bendStiff) * c,
                   nonNegative(param_.twistStiff) * c,
                   nonNegative(param_.collapseStiff) * c,
                   nonNegative(param_.preserveStiff) * c,
                   nonNegative(param_.headRepulsionStiff) * c};

    // Counts the even points from 4 upwards, which are the free input points: n = 9 gives 3
    // (points 4, 6, 8), n = 4 gives 0. Link indices are packed with this stride, so the decoding
    // in the contact loop must use the same number.
    const std::int32_t perStrandLinks = (n - 3) / 2;
    if (param_.strandCollisionEnable) {
        for (std::int32_t s = 0; s < strandCount; ++s) {
            for (std::int32_t p = 4; p < n; p += 2) {
                linkPoints[static_cast<std::size_t>(s * perStrandLinks + (p - 4) / 2)] =
                    positions[static_cast<std::size_t>(s * n + p)];
            }
        }
        if (perStrandLinks > 0) {
            collisionSolver.buildLinks(linkPoints, perStrandLinks, param_.strandCollisionRadius);
        }
    }
    windSolver.setWindDir(unit(param_.windForce));
    windSolver.setWindCenter(endMap[3]);
    const float windStrength = glm::length(param_.windForce);
    const float s0 = stiffnessScale;

    for (std::int32_t s = 0; s < strandCount; ++s) {
        const auto base = static_cast<std::size_t>(s * n);
        const glm::vec3* x = positions.data() + base;
        const glm::vec3* u = previousVelocities.data() + base;
        auto addRhs = [&](std::int32_t i, const glm::vec3& v) {
            for (int r = 0; r < 3; ++r) {
                rightHandSide[static_cast<std::size_t>(3 * i + r)] += v[r];
            }
        };

        // Inertia, damping, drag and gravity.
        std::fill(blockRows.begin(), blockRows.end(), 0.0f);
        // These are assignments, not additions: they wipe what the previous strand left in
        // rightHandSide, which is not cleared separately. This loop therefore has to run before
        // any force is added.
        for (std::int32_t i = 0; i < n; ++i) {
            for (int r = 0; r < 3; ++r) {
                block(i, 0, r, r) = 1.0f + k.damping + k.drag;
                rightHandSide[static_cast<std::size_t>(3 * i + r)] = (1.0f + k.damping) * u[i][r] + k.gravity[r];
            }
        }

        // Springs to the next three points.
        for (std::int32_t i = 0; i < n; ++i) {
            for (std::int32_t m = 1; m <= std::min(3, n - 1 - i); ++m) {
                const std::int32_t j = i + m;
                // Even points are input points and odd ones are ghosts. So 4→5 and 4→6 use the
                // stretch setting, the ghost pair 5→7 uses bend, and 4→7 uses twist.
                const float sigma = m == 1 ? k.stretch : m == 2 ? ((i % 2 == 0) ? k.stretch : k.bend) : k.twist;
                const float stiff = sigma * s0;
                const glm::vec3 d = x[j] - x[i];
                const glm::vec3 dir = unit(d);
                // Positive when the spring is too long, which pulls i towards j and j back by the
                // same amount. With rest length 1, length 1.2 and stiff 5, the pull is 1.
                const float stretch = glm::length(d) - restLength(s, i, m);
                const glm::vec3 f = stiff * stretch * dir;
                // Only the stiffness along the spring enters the matrix. The part that depends on
                // the spring's turning is left out, as it becomes negative for a compressed spring
                // and could make the matrix indefinite.
                const Outer jac(dir, c * stiff);
                addToDiagonal(i, jac.m);
                addToDiagonal(j, jac.m);
                for (int r = 0; r < 3; ++r) {
                    for (int col = 0; col < 3; ++col) {
                        // block(j, m) couples point j with point j - m. Each pair comes up once
                        // per strand, so plain assignment is enough, but the altitude springs add
                        // to the same blocks and must come after this loop.
                        block(j, m, r, col) = -jac.m[r][col];
                    }
                }
                addRhs(i, f);
                addRhs(j, -f);
            }
        }

        // Tetrahedron altitude springs keep the chain from collapsing.
        if (param_.collapseStiff > 0.0f) {
            for (std::int32_t j = 0; j + 3 < n; ++j) {
                for (std::int32_t t = 0; t < 4; ++t) {
                    // slot[0] is the vertex whose altitude is measured, and the other three span
                    // the opposite face. The four values of t give the tetrahedron's four
                    // altitudes.
                    const std::int32_t slot[4] = {t, (t + 1) % 4, (t + 2) % 4, (t + 3) % 4};
                    const glm::vec3& p = x[j + slot[0]];
                    const glm::vec3& q = x[j + slot[1]];
                    const glm::vec3& o = x[j + slot[2]];
                    const glm::vec3& r = x[j + slot[3]];
                    const glm::vec3 normal = unit(glm::cross(q - o, r - o));
                    // Signed distance from the vertex to the face plane along normal; it changes
                    // sign when the vertex passes through the face.
                    const float height = glm::dot(o - p, normal);
                    const glm::vec3 foot = p + height * normal;
                    const glm::vec3 ea = o - q;
                    const glm::vec3 eb = r - q;
                    const glm::vec3 ep = foot - q;
                    const float d00 = glm::dot(ea, ea);
                    const float d01 = glm::dot(ea, eb);
                    const float d11 = glm::dot(eb, eb);
                    const float d20 = glm::dot(ep, ea);
                    const float d21 = glm::dot(ep, eb);
                    // The floor keeps a face squashed to a line from dividing by zero. Beta and
                    // gamma are the foot's barycentric weights for o and r, and alpha is what
                    // remains for q.
                    const float denom = std::max(1e-6f, d00 * d11 - d01 * d01);
                    const float beta = (d11 * d20 - d01 * d21) / denom;
                    const float gamma = (d00 * d21 - d01 * d20) / denom;
                    const float alpha = 1.0f - beta - gamma;
                    // Weights by vertex number within the tetrahedron.
                    float w[4];
                    // The weights add up to zero, so the altitude spring puts no net force on the
                    // strand. With the foot at the face's centre they are 1, -1/3, -1/3, -1/3.
                    w[slot[0]] = 1.0f;
                    w[slot[1]] = -alpha;
                    w[slot[2]] = -beta;
                    w[slot[3]] = -gamma;
                    // Dividing by the sum of squared weights evens out the stiffness over
                    // different foot positions. For the centre case the sum is 4/3, so kappa is 3
                    // · collapse · s0.
                    const float kappa = 4.0f * k.collapse * s0 / (1.0f + alpha * alpha + beta * beta + gamma * gamma);
                    const float fm =
                        kappa * (height - restAltitudes[static_cast<std::size_t>(4 * (n - 3) * s + 4 * j + t)]);
                    for (int a = 0; a < 4; ++a) {
                        addRhs(j + a, w[a] * fm * normal);
                    }
                    for (int a = 0; a < 4; ++a) {
                        for (int b = 0; b <= a; ++b) {
                            // The minus signs of the off-diagonal blocks come from the weights
                            // themselves, so these blocks are added without a further sign. Pairs
                            // with b > a are skipped, as the matrix is symmetric and only its
                            // lower half is stored.
                            const Outer jac(normal, c * kappa * w[a] * w[b]);
                            if (a == b) {
                                addToDiagonal(j + a, jac.m);
                            } else {
                                for (int row = 0; row < 3; ++row) {
                                    for (int col = 0; col < 3; ++col) {
                                        block(j + a, a - b, row, col) += jac.m[row][col];
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // Pull of every real point towards its rest place carried by the head.
        if (param_.preserveStiff > 0.0f && n >= 5) {
            for (std::int32_t p = 4; p < n; p += 2) {
                const glm::vec3 target = apply(endMap, restPositions[base + static_cast<std::size_t>(p)]);
                const glm::vec3 start = apply(startMap, restPositions[base + static_cast<std::size_t>(p)]);
                // Velocity of the rest place itself over this sub-step. Using it on the right-hand
                // side makes the spring resist motion relative to the head rather than motion as
                // such.
                const glm::vec3 w = (target - start) / c;
                const glm::vec3 d = target - x[p];
                const glm::vec3 dir = unit(d);
                const Outer jac(dir, c * k.preserve);
                addToDiagonal(p, jac.m);
                addRhs(p, c * k.preserve * glm::dot(dir, w) * dir + k.preserve * d);
            }
        }

        // Penalty contact with the colliders, damped towards their surface velocity.
        if (param_.headRepulsionEnable && !colliders.empty() && n >= 5) {
            for (std::int32_t p = 4; p < n; p += 2) {
                glm::vec3 normalSum(0.0f);
                float depthSum = 0.0f;
                glm::vec3 velocitySum(0.0f);
                for (std::size_t j = 0; j < colliders.size(); ++j) {
                    // The point is tested in the collider's previous pose. Mapping the same local
                    // point through the current pose then shows how far the surface there has
                    // moved, which divided by c becomes its velocity.
                    const glm::vec3 local = apply(maps[j].previousInverse, x[p]);
                    float depth = 0.0f;
                    glm::vec3 normal(0.0f);
                    if (colliders[j]->checkCollision(local, param_.headRepulsionOffset, depth, normal)) {
                        normalSum += depth * apply(maps[j].previousLinear, normal);
                        depthSum += depth;
                        velocitySum += depth * (apply(maps[j].current, local) - x[p]) / c;
                    }
                }
                // Without contact the sum stays zero and the division below must be skipped.
                // Otherwise the velocities are averaged by depth: depths 1 and 3 with velocities 4
                // and 0 give 1.
                if (!(depthSum == 0.0f)) {
                    const glm::vec3 dir = unit(normalSum);
                    const glm::vec3 surface = velocitySum / depthSum;
                    const float stiff = k.repulsion * c * (1.0f + nonNegative(param_.headRepulsionFriction));
                    const Outer jac(dir, stiff);
                    addToDiagonal(p, jac.m);
                    addRhs(p, stiff * glm::dot(dir, surface) * dir + k.repulsion * normalSum);
                }
            }
        }

        // Penalty contact with the points of other strands.
        if (param_.strandCollisionEnable && n >= 5) {
            const auto& links = collisionSolver.getLinks();
            const float impulse = nonNegative(param_.strandCollisionStiff) * c;
            const float stiff = impulse * c * (1.0f + nonNegative(param_.strandCollisionFriction));
            for (std::int32_t p = 4; p < n; p += 2) {
                const auto linkIndex = static_cast<std::size_t>(s * perStrandLinks + (p - 4) / 2);
                if (linkIndex >= links.size()) {
                    break;
                }
                for (const std::int32_t other : links[linkIndex]) {
                    // Undoes the link packing. For n = 9 there are 3 links per strand, so link 7
                    // is strand 2, second link, point 6, at index 2 · 9 + 6 = 24.
                    const auto o =
                        static_cast<std::size_t>(n * (other / perStrandLinks) + 2 * (other % perStrandLinks) + 4);
                    const glm::vec3 d = positions[o] - x[p];
                    const glm::vec3 dir = unit(d);
                    const Outer jac(dir, stiff);
                    addToDiagonal(p, jac.m);
                    // Closer than the radius, the bracket is negative and pushes p away: radius 1
                    // and distance 0.4 give -0.6. The neighbour enters with its previous velocity,
                    // so strands stay uncoupled and their order does not affect the result.
                    addRhs(p, stiff * glm::dot(dir, previousVelocities[o]) * dir +
                                  impulse * (glm::length(d) - param_.strandCollisionRadius) * dir);
                }
            }
        }

        // Wind pushes only across the strand.
        if (windStrength > 1e-6f && param_.windEnable && n >= 5) {
            for (std::int32_t i = 4; i < n; ++i) {
                const glm::vec3 wind = windStrength * windSolver.getVelocity(x[i]);
                // The direction comes from both neighbours, except at the tip, which has just the
                // one before it. Ghost points take wind too, unlike in the contact loops.
                const glm::vec3 tangent = unit(i + 1 < n ? x[i + 1] - x[i - 1] : x[i] - x[i - 1]);
                const glm::vec3 across = wind - glm::dot(wind, tangent) * tangent;
                const glm::vec3 dir = unit(across);
                addRhs(i, c * glm::dot(wind, dir) * dir);
            }
        }

        solveStrand(s);
    }
}

// Solves for points 3 to n - 1, giving 3n - 9 unknowns, and writes their velocities. The known
// velocities of points 0 to 2 move to the right-hand side first: point 3 is coupled to all three,
// point 4 to two of them, point 5 to point 2 alone.
void HairSimulator::solveStrand(std::int32_t s) {
    const std::int32_t n = pointsPerStrand;
    const int dim = 3 * n - 9;
    glm::vec3* v = velocities.data() + static_cast<std::size_t>(s * n);

    reducedRightHandSide.resize(dim);
    for (std::int32_t p = 3; p < n; ++p) {
        for (int r = 0; r < 3; ++r) {
            float b = rightHandSide[static_cast<std::size_t>(3 * p + r)];
            for (std::int32_t m = 1; m <= 3; ++m) {
                if (p - m <= 2) {
                    for (int col = 0; col < 3; ++col) {
                        b -= block(p, m, r, col) * v[p - m][col];
                    }
                }
            }
            reducedRightHandSide[3 * (p - 3) + r] = b;
        }
    }

    // Overwrites the stored values in place, column by column with rows ascending. This order must
    // match the pattern made in prepareSimulation exactly, so a change to either needs the same
    // change in the other. For n = 4 the columns hold 3, 2 and 1 values.
    float* values = systemMatrix.valuePtr();
    std::size_t at = 0;
    for (std::int32_t p = 3; p < n; ++p) {
        for (int r = 0; r < 3; ++r) {
            for (int rr = r; rr < 3; ++rr) {
                values[at++] = block(p, 0, rr, r);
            }
            for (std::int32_t m = 1; m <= std::min(3, n - 1 - p); ++m) {
                for (int rr = 0; rr < 3; ++rr) {
                    values[at++] = block(p + m, m, rr, r);
                }
            }
        }
    }

    // Does the numeric part only and relies on the earlier pattern analysis, which serves every
    // strand because they share one point count.
    solver.factorize(systemMatrix);
    bool solved = solver.info() == Eigen::Success;
    if (solved) {
        reducedSolution = solver.solve(reducedRightHandSide);
        // A factorisation can report success and still produce infinities or NaNs, so the numbers
        // themselves are checked as well.
        solved = solver.info() == Eigen::Success && reducedSolution.allFinite();
    }
    if (!solved) {
        // Keep the strand's previous velocities rather than hand on NaNs.
        if (!reportedFailedSolve_) {
            // The flag stops a strand that fails again and again from filling the log.
            reportedFailedSolve_ = true;
            BV_LOG_WARNING("[HairSimulator] The velocity system could not be solved; keeping the previous velocities");
        }
        for (std::int32_t p = 3; p < n; ++p) {
            v[p] = previousVelocities[static_cast<std::size_t>(s * n + p)];
        }
        return;
    }
    for (std::int32_t p = 3; p < n; ++p) {
        for (int r = 0; r < 3; ++r) {
            v[p][r] = reducedSolution[3 * (p - 3) + r];
        }
    }
}

}  // namespace BV::CoreSimulation::HairSimulation
