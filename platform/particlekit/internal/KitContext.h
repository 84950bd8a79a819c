#pragma once
// One kit context: the files opened in it, its emitters, the atlas list with its
// pending changes, the materials of every file identity it has read, and the
// drawing settings (axis mode, render-state filter).

#include <deque>
#include <map>
#include <memory>
#include <random>

#include "platform/particlekit/internal/Emitter.h"
#include "platform/particlekit/MagicParticles.h"
#include "platform/particlekit/internal/ParticleFile.h"

namespace Platform::ParticleKit {

struct AtlasEntry {
    uint32_t identity = 0;
    std::string file;
    std::string folder;
    Size size;
    int users = 0;
};

struct AtlasChange {
    int type = MAGIC_CHANGE_ATLAS_CREATE;
    int index = 0;
    AtlasEntry atlas;
};

class KitContext {
public:
    KitContext();

    int axis = 0;
    bool renderStateFilter[MAGIC_RENDER_STATE_COUNT] = {};
    bool optimisation = false;
    std::mt19937 random;
    MAGIC_CAMERA camera{MAGIC_CAMERA_PERSPECTIVE, {0, 0, 0}, {0, 0, 1}};

    // Opens a file into this context; returns MAGIC_SUCCESS or the failure code.
    int openFile(ParticleFile& file, std::vector<uint8_t> bytes, bool fromMemory);
    // Loads an emitter; null when the name resolves to nothing or its records fail.
    std::unique_ptr<Emitter> loadEmitter(const ParticleFile& file, const std::string& name);
    void unloadEmitter(Emitter& emitter);

    bool nextAtlasChange(AtlasChange& out);
    int atlasCount() const { return int(atlases_.size()); }
    // The current index of an atlas, -1 when it is not held.
    int atlasIndex(const AtlasKey& key) const;

    int materialCount() const { return int(materials_.size()); }
    const API_MAGIC_MATERIAL& material(int index) const { return materials_.at(size_t(index)); }

private:
    int addMaterial(const API_MAGIC_MATERIAL& material);
    int materialFor(const ParticleFile& file, const ParticleType& type);
    StageCountLookup stageLookup(uint32_t identity) const;
    void loadEntryObjects(const ParticleFile& file, const CatalogueEntry& entry, Emitter& emitter, int depth);
    void attachResources(const ParticleFile& file, Emitter& emitter);

    std::map<uint32_t, SharedSections> sections_;
    std::vector<API_MAGIC_MATERIAL> materials_;
    // Materials carried inline by particle types, by file identity and material identity.
    std::map<std::pair<uint32_t, uint32_t>, int> inlineMaterials_;
    int defaultMaterial_ = -1;
    std::vector<AtlasEntry> atlases_;
    std::deque<AtlasChange> changes_;
};

// The kit material a file material becomes: its material tracks give the stages, the
// first of them the blending and render flags.
API_MAGIC_MATERIAL deriveMaterial(const FileMaterial& material);
API_MAGIC_MATERIAL deriveMaterial(const MaterialPictureData& singleTrack);

}  // namespace Platform::ParticleKit
