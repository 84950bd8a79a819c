/*
 * Simulates an emitter's particles and turns them into textured quads. Each update moves and ages
 * the living particles, removes the expired ones and then spawns new ones from a debt that builds
 * up at the emission rate. Vertex preparation rebuilds the vertex, index and batch lists from the
 * particles as the last update left them. Spawning and vertex preparation share the job of placing
 * particles in the world, split by the local position and direction flags, so the two have to
 * change together.
 */
#include "platform/particlekit/internal/Emitter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/particlekit/internal/KitContext.h"

namespace Platform::ParticleKit {
namespace {

namespace Parameter {
// Positions in a particle type's `parameters`, sampled at the emitter's time. The OverLife ones
// index `overLife`, which is sampled at a particle's age divided by its life.
constexpr size_t LIFE = 0;
constexpr size_t NUMBER = 1;
constexpr size_t SIZE = 2;
constexpr size_t VELOCITY = 3;
}  // namespace Parameter

namespace OverLife {
constexpr size_t SIZE = 0;
constexpr size_t VELOCITY = 1;
constexpr size_t OPACITY = 4;
}  // namespace OverLife

// Particles an emitter may hold at once, so that a file asking for millions per second
// cannot exhaust memory.
constexpr size_t MAX_PARTICLES_PER_TYPE = 10000;

float uniform(std::mt19937& random) { return std::uniform_real_distribution<float>(0.0f, 1.0f)(random); }

// A min-max curve's value at a time: its curve, or a random value between it and its
// second points when it has them.
float sample(const MinMaxCurve& c, float t, std::mt19937& random) {
    // With a = 2, b = 6 and a random 0.25 the result is 3. Without second points no random number
    // is drawn, so the data affects the sequence that later draws see.
    float a = c.interval.curve.valueAt(t);
    if (c.interval.second.empty())
        return a;
    Curve upper;
    upper.points = c.interval.second;
    float b = upper.valueAt(t);
    return a + (b - a) * uniform(random);
}

// A missing curve means a factor of 1. valueAt alone would give 0 for it, which would shrink, stop
// or hide the particle.
float overLife(const Curve& c, float fraction) { return c.points.empty() ? 1.0f : c.valueAt(fraction); }

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

struct Vec3 {
    float x, y, z;
};

// `v` turned by the emitter's direction; a direction of no length or not finite turns nothing.
Vec3 rotate(const MAGIC_DIRECTION& d, Vec3 v) {
    // Dividing by the length makes the result a pure turn, whatever the scale of `d`. Direction
    // (0, 0, 1, 1) becomes z = w = 0.7071 and turns (1, 0, 0) into (0, 1, 0).
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    if (!(length > 0.0f) || !std::isfinite(length))
        return v;
    const float qx = d.x / length, qy = d.y / length, qz = d.z / length, qw = d.w / length;
    // v + 2w (q x v) + 2 q x (q x v)
    const float tx = 2.0f * (qy * v.z - qz * v.y), ty = 2.0f * (qz * v.x - qx * v.z), tz = 2.0f * (qx * v.y - qy * v.x);
    return {v.x + qw * tx + (qy * tz - qz * ty), v.y + qw * ty + (qz * tx - qx * tz),
            v.z + qw * tz + (qx * ty - qy * tx)};
}

}  // namespace

// Random generators are not reseeded here, so a restarted emitter does not repeat its earlier
// particles by virtue of this call.
void Emitter::restart() {
    time = 0;
    for (auto& system : systems)
        for (auto& type : system.types) {
            type.particles.clear();
            type.emissionDebt = 0;
        }
}

void Emitter::spawn(SystemState& system, TypeState& state, std::mt19937& random) {
    const ParticleType& type = *state.type;
    float t = float(time);
    Particle p;
    const float factor = finiteOr(scale, 1.0f);
    // The fallback has to come before std::max, which would pass a NaN first argument through. The
    // lower bound keeps the later division of age by life away from zero.
    p.life = std::max(finiteOr(sample(type.parameters[Parameter::LIFE], t, random), 1.0f), 0.001f);
    p.size = std::max(finiteOr(sample(type.parameters[Parameter::SIZE], t, random), 1.0f) * factor, 0.0f);
    float speed = finiteOr(sample(type.parameters[Parameter::VELOCITY], t, random), 0.0f) * factor;
    // The same angle places a particle on a circle and aims its velocity, so particles of circle
    // shapes fly straight outwards.
    float angle = uniform(random) * 6.2831853f;

    // The particle type's own shape when it has a curve, else the emitter's.
    const EmitterShape& shape = type.shape.curve.points.empty() ? system.object.shape : type.shape;
    // For circles the extent is a radius, for lines and squares a full width: 10 gives x from -5
    // to 5. Ellipses are treated as circles and rectangles as squares, while points and models
    // emit from the centre.
    float extent = finiteOr(shape.curve.valueAt(t), 0.0f);
    float x = 0, y = 0;
    switch (shape.id) {
        case ShapeId::LINE: x = (uniform(random) - 0.5f) * extent; break;
        case ShapeId::CIRCLE:
        case ShapeId::ELIPSE:
            x = std::cos(angle) * extent;
            y = std::sin(angle) * extent;
            break;
        case ShapeId::SQUARE:
        case ShapeId::RECTANGLE:
            x = (uniform(random) - 0.5f) * extent;
            y = (uniform(random) - 0.5f) * extent;
            break;
        case ShapeId::IMAGE:
        case ShapeId::TEXT:
            if (!shape.emission.points.empty()) {
                // The modulo keeps the index in range if the random product rounds up to the size:
                // with 4 points, 4 becomes 0.
                auto& point = shape.emission.points[size_t(uniform(random) * float(shape.emission.points.size())) %
                                                    shape.emission.points.size()];
                x = point.first * extent;
                y = point.second * extent;
            }
            break;
        default: break;
    }
    // Particles live in the emitter's frame while both its position and direction are its
    // own; otherwise they leave turned by the direction, and detached from the emitter
    // unless its position is its own.
    Vec3 offset{x * factor, y * factor, 0.0f};
    Vec3 velocity{std::cos(angle) * speed, std::sin(angle) * speed, 0.0f};
    // Whatever is left out here is applied in prepareVertices at draw time. With only the position
    // local, the turn happens now and the translation then.
    if (!(localPosition && localDirection)) {
        offset = rotate(direction, offset);
        velocity = rotate(direction, velocity);
    }
    if (!localPosition) {
        offset.x += position.x;
        offset.y += position.y;
        offset.z += position.z;
    }
    p.x = offset.x;
    p.y = offset.y;
    p.z = offset.z;
    p.vx = velocity.x;
    p.vy = velocity.y;
    p.vz = velocity.z;
    state.particles.push_back(p);
}

void Emitter::update(double seconds, std::mt19937& contextRandom) {
    std::mt19937& random = randomMode == 0 ? ownRandom : contextRandom;
    float dt = float(seconds);
    for (auto& system : systems) {
        for (auto& state : system.types) {
            for (auto& p : state.particles) {
                // The age from before this step is used, so the speed factor is the one at the
                // start of the step.
                float fraction = p.age / p.life;
                float velocityScale = overLife(state.type->overLife[OverLife::VELOCITY], fraction);
                p.x += p.vx * velocityScale * dt;
                p.y += p.vy * velocityScale * dt;
                p.z += p.vz * velocityScale * dt;
                p.age += dt;
            }
            // Expired particles go before spawning, which frees their places under the limit in
            // the same update.
            std::erase_if(state.particles, [](const Particle& p) { return p.age >= p.life; });

            double rate = finiteOr(state.type->parameters[Parameter::NUMBER].interval.curve.valueAt(float(time)), 0.0f);
            // Fractions carry over between updates: a rate of 25 over 0.1 seconds adds 2.5, which
            // spawns 2 and leaves 0.5. The cap bounds the loop below after a very long step.
            state.emissionDebt += std::max(rate, 0.0) * seconds;
            state.emissionDebt = std::min(state.emissionDebt, double(MAX_PARTICLES_PER_TYPE));
            // An interrupted emitter starts no particles, but those already alive go on moving and
            // ageing.
            if (interrupted)
                state.emissionDebt = 0.0;
            while (state.emissionDebt >= 1.0) {
                // The debt is paid even when the type is full, so particles over the limit are
                // dropped and not delayed.
                state.emissionDebt -= 1.0;
                if (state.particles.size() < MAX_PARTICLES_PER_TYPE)
                    spawn(system, state, random);
            }
        }
    }
    // Time advances last, so everything spawned above sampled its curves at the start of the step.
    time += seconds;
}

int Emitter::maxParticleCount() const {
    size_t n = 0;
    for (const auto& system : systems)
        n += system.types.size() * MAX_PARTICLES_PER_TYPE;
    // The sum is clamped because an int could not hold it for very many types; three types give
    // 30000.
    return static_cast<int>(std::min<size_t>(n, size_t(std::numeric_limits<int>::max())));
}

int Emitter::particleCount() const {
    size_t n = 0;
    for (const auto& system : systems)
        for (const auto& type : system.types)
            n += type.particles.size();
    return int(n);
}

void Emitter::prepareVertices(const KitContext& context) {
    vertices.clear();
    indices.clear();
    batches.clear();
    // Axis mode 18 keeps X and Y and negates Z; the others keep all three.
    float zSign = context.axis == 18 ? -1.0f : 1.0f;
    for (const auto& system : systems) {
        for (const auto& state : system.types) {
            if (state.particles.empty())
                continue;
            // One batch covers one type that has particles. Its range points into the index list
            // shared by all batches, and a stage without an atlas gets -1.
            MAGIC_BATCH batch{};
            batch.material = state.material;
            batch.first_index = int(indices.size());
            for (int s = 0; s < MAGIC_MAX_STAGES; ++s)
                batch.atlases[s] = size_t(s) < state.stageAtlases.size() && state.stageAtlases[size_t(s)]
                                       ? context.atlasIndex(*state.stageAtlases[size_t(s)])
                                       : -1;
            for (const auto& p : state.particles) {
                Vec3 centre{p.x, p.y, p.z};
                // Particles without a local position were placed in the world by spawn, so moving
                // them here would apply the position twice.
                if (localPosition) {
                    if (localDirection)
                        centre = rotate(direction, centre);
                    centre.x += position.x;
                    centre.y += position.y;
                    centre.z += position.z;
                }
                float fraction = p.age / p.life;
                float half = 0.5f * p.size * overLife(state.type->overLife[OverLife::SIZE], fraction);
                float opacity = std::clamp(overLife(state.type->overLife[OverLife::OPACITY], fraction), 0.0f, 1.0f);
                // White with the opacity in the top byte: 0.5 gives 128, so 0x80FFFFFF. The clamp
                // above keeps values over 1 from overflowing that byte.
                uint32_t colour = 0x00FFFFFFu | (uint32_t(std::lround(opacity * 255.0f)) << 24);
                uint32_t base = uint32_t(vertices.size());
                static const float CORNERS[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                for (int c = 0; c < 4; ++c) {
                    MAGIC_VERTEX v{};
                    v.x = centre.x + CORNERS[c][0] * half;
                    v.y = centre.y + CORNERS[c][1] * half;
                    // The sign is applied to the output alone, after turning and moving, so the
                    // simulation does not depend on the axis mode. The corners share one z, so the
                    // quad lies parallel to the XY plane.
                    v.z = centre.z * zSign;
                    v.color = colour;
                    for (size_t s = 0; s < state.type->stages.size() && s < MAGIC_MAX_STAGES; ++s) {
                        const auto& frames = state.type->stages[s].frames;
                        if (frames.empty())
                            continue;
                        // Frames are spread evenly over the life: with 8 frames, half the life
                        // shows index 4. The minimum guards against the product rounding up to the
                        // frame count.
                        const Frame& f = frames[std::min(size_t(fraction * float(frames.size())), frames.size() - 1)];
                        v.uv[s][0] = CORNERS[c][0] < 0 ? f.u0 : f.u1;
                        v.uv[s][1] = CORNERS[c][1] < 0 ? f.v0 : f.v1;
                    }
                    vertices.push_back(v);
                }
                // Two triangles share the diagonal from corner 0 to corner 2. Indices count from
                // the start of the whole vertex list: base 8 gives 8, 9, 10, 8, 10, 11.
                for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
                    indices.push_back(base + i);
            }
            batch.index_count = int(indices.size()) - batch.first_index;
            batches.push_back(batch);
        }
    }
}

}  // namespace Platform::ParticleKit
