#pragma once
// A loaded emitter: the particle systems it was loaded from, the kit material
// and atlases of each particle type, its simulation and its vertex batches.

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/particlekit/MagicParticles.h"
#include "platform/particlekit/ObjectRecords.h"

namespace Platform::ParticleKit {

// An atlas by the file identity it belongs to and its image's file name.
struct AtlasKey {
    uint32_t identity = 0;
    std::string file;
    bool operator==(const AtlasKey&) const = default;
};

struct Particle {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float age = 0;
    float life = 1;
    float size = 1;
};

struct TypeState {
    const ParticleType* type = nullptr;
    int material = 0;
    std::vector<std::optional<AtlasKey>> stageAtlases;  // one per stage of the material
    std::vector<Particle> particles;
    double emissionDebt = 0;
};

struct SystemState {
    ParticleSystemObject object;
    std::vector<TypeState> types;
};

class KitContext;

class Emitter {
public:
    std::vector<SystemState> systems;
    bool folderSecondFlag = false;
    uint32_t camera = NO_CAMERA;
    std::vector<AtlasKey> atlases;  // the atlases this emitter holds a use of

    int randomMode = 0;
    std::mt19937 ownRandom{0};
    MAGIC_POSITION position{0, 0, 0};
    MAGIC_DIRECTION direction{0, 0, 0, 1};
    bool localPosition = false;
    bool localDirection = false;
    float scale = 1.0f;
    bool interrupted = false;  // no new particles
    double time = 0;           // seconds since the start

    void restart();
    void update(double seconds, std::mt19937& contextRandom);
    int particleCount() const;
    int maxParticleCount() const;
    // Quads of every live particle, one batch per particle type with particles.
    void prepareVertices(const KitContext& context);

    std::vector<MAGIC_VERTEX> vertices;
    std::vector<uint32_t> indices;
    std::vector<MAGIC_BATCH> batches;

private:
    void spawn(SystemState& system, TypeState& state, std::mt19937& random);
};

}  // namespace Platform::ParticleKit
