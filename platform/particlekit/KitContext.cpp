/*
 * Turns opened files into what the kit's callers use: a table of materials addressed by index, a
 * list of texture atlases and a queue of changes to that list. openFile stores a file's sections
 * under its identity and has to come first, because loading an emitter looks them up there.
 * loadEmitter reads the objects of a catalogue entry and then ties their particle types to
 * materials and atlases. Atlases are shared and count the emitters using them, so unloadEmitter
 * must be called for one to be released again.
 */
#include "platform/particlekit/internal/KitContext.h"

#include <algorithm>

namespace Platform::ParticleKit {
namespace {

// The braces fill the struct by position, so this order has to follow its declaration.
MAGIC_TEXTURE_STATES toStates(const MaterialStage& s) {
    return {s.addressU,     s.addressV,       s.rgbOperation,   s.rgbArgument1,
            s.rgbArgument2, s.alphaOperation, s.alphaArgument1, s.alphaArgument2};
}

API_MAGIC_MATERIAL fromPictureData(const std::vector<const MaterialPictureData*>& tracks) {
    API_MAGIC_MATERIAL m{};
    m.format = 1;
    // Checked before the loop below writes one state per track into the material.
    if (tracks.size() > MAGIC_MAX_STAGES)
        throw FormatError("material with more texture stages than the kit draws");
    if (!tracks.empty()) {
        // Blending, flags and format come from the first track alone; later tracks contribute only
        // their stage.
        const MaterialPictureData& first = *tracks.front();
        m.blending = first.blending;
        // One bit per flag: alpha test and depth write without depth test give 1 | 4 = 5.
        m.flags = (first.alphaTest ? 1 : 0) | (first.depthTest ? 2 : 0) | (first.depthWrite ? 4 : 0);
        m.format = first.vertexColor ? 1 : 0;
    }
    m.textures = int(tracks.size());
    m.texture_coordinates = m.textures;
    for (size_t i = 0; i < tracks.size(); ++i)
        m.states[i] = toStates(tracks[i]->stage);
    return m;
}

// A particle type without a material draws with one clamped, modulated stage.
API_MAGIC_MATERIAL defaultMaterial() {
    // What is not set here keeps its default: blending 0, no flags and vertex colour on, hence
    // format 1.
    MaterialPictureData data;
    data.stage.addressU = data.stage.addressV = 2;
    data.stage.rgbOperation = data.stage.alphaOperation = 4;
    data.stage.rgbArgument1 = data.stage.alphaArgument1 = 2;
    return fromPictureData({&data});
}

}  // namespace

API_MAGIC_MATERIAL deriveMaterial(const FileMaterial& material) {
    std::vector<const MaterialPictureData*> tracks;
    // Stages are numbered by material tracks, not by all tracks. Kinds 4, 8, 0, 8 give two stages,
    // taken from the second and fourth track.
    for (const auto& track : material.timeline.tracks)
        if (track.kind == TrackKind::MATERIAL)
            tracks.push_back(&track.pictureData);
    return fromPictureData(tracks);
}

API_MAGIC_MATERIAL deriveMaterial(const MaterialPictureData& singleTrack) { return fromPictureData({&singleTrack}); }

KitContext::KitContext() : random(0) {}

int KitContext::addMaterial(const API_MAGIC_MATERIAL& material) {
    materials_.push_back(material);
    // Materials are only appended here, so an index handed out keeps pointing at the same
    // material.
    return int(materials_.size()) - 1;
}

int KitContext::openFile(ParticleFile& file, std::vector<uint8_t> bytes, bool fromMemory) {
    // The callback lets the file find sections already stored under its identity; null means there
    // are none yet.
    int result = file.open(std::move(bytes), fromMemory, [this](uint32_t identity) -> const SharedSections* {
        auto it = sections_.find(identity);
        return it == sections_.end() ? nullptr : &it->second;
    });
    if (result != MAGIC_SUCCESS)
        return result;
    if (auto& own = file.ownSections()) {
        // All materials are derived before the first is added, so one that throws leaves the table
        // as it was.
        std::vector<API_MAGIC_MATERIAL> derived;
        try {
            for (const auto& m : own->materials)
                derived.push_back(deriveMaterial(m));
        } catch (const FormatError&) {
            return MAGIC_UNKNOWN;
        }
        // Taken before the materials are appended, and they are appended without a gap. Material i
        // of the file is thus found at firstKitMaterial + i: with 5 already in the table, the
        // file's third one has index 7.
        own->firstKitMaterial = int(materials_.size());
        for (const auto& m : derived)
            addMaterial(m);
        sections_.emplace(file.identity(), std::move(*own));
        own.reset();
    }
    return MAGIC_SUCCESS;
}

StageCountLookup KitContext::stageLookup(uint32_t identity) const {
    auto it = sections_.find(identity);
    const SharedSections* sections = it == sections_.end() ? nullptr : &it->second;
    // The returned function keeps a plain pointer to the sections and to this context, so it must
    // not outlive either. It answers -1 when the file or the material is unknown.
    return [sections, this](uint32_t materialIdentity) -> int32_t {
        if (!sections)
            return -1;
        for (size_t i = 0; i < sections->materials.size(); ++i)
            if (sections->materials[i].identity == materialIdentity)
                return materials_.at(size_t(sections->firstKitMaterial) + i).textures;
        return -1;
    };
}

int KitContext::materialFor(const ParticleFile& file, const ParticleType& type) {
    // Throws std::out_of_range unless sections are stored under the file's identity.
    const SharedSections& sections = sections_.at(file.identity());
    if (type.revision >= 21 && type.link.hasMaterial) {
        // The key joins file and material identity, so types that carry the same inline material
        // share one index, and equal identities in different files stay apart.
        auto key = std::make_pair(file.identity(),
                                  type.link.revision >= 1 ? type.link.material.identity : type.link.materialIdentity);
        auto it = inlineMaterials_.find(key);
        if (it != inlineMaterials_.end())
            return it->second;
        int index = addMaterial(type.link.revision >= 1 ? deriveMaterial(type.link.material)
                                                        : deriveMaterial(type.link.singleTrack));
        inlineMaterials_.emplace(key, index);
        return index;
    }
    // From revision 21 a type names its material, and a name that is not found falls through to
    // the default. Older types name none and take the file's first material.
    if (type.revision >= 21) {
        for (size_t i = 0; i < sections.materials.size(); ++i)
            if (sections.materials[i].identity == type.link.materialIdentity)
                return sections.firstKitMaterial + int(i);
    } else if (!sections.materials.empty()) {
        return sections.firstKitMaterial;
    }
    // Negative means not made yet. The default material is added on first need and then shared by
    // all types that lack one.
    if (defaultMaterial_ < 0)
        defaultMaterial_ = addMaterial(defaultMaterial());
    return defaultMaterial_;
}

void KitContext::loadEntryObjects(const ParticleFile& file, const CatalogueEntry& entry, Emitter& emitter, int depth) {
    checkDepth(depth);
    StageCountLookup lookup = stageLookup(file.identity());
    if (entry.kind == ObjectKind::PARTICLE_SYSTEM) {
        emitter.systems.push_back(SystemState{file.readParticleSystem(entry.objectOffset, lookup), {}});
    } else if (entry.kind >= ObjectKind::IMAGE && entry.kind <= ObjectKind::MODEL) {
        // The object is read but its result is not used; a FormatError thrown on the way still
        // makes the whole load fail.
        file.readGraphicObject(entry.objectOffset, entry.kind, lookup);
    } else {
        throw FormatError("unknown object kind");
    }
    // Nested systems follow their parent in the emitter's list, depth first.
    for (const auto& nested : entry.nested)
        loadEntryObjects(file, nested, emitter, depth + 1);
}

void KitContext::attachResources(const ParticleFile& file, Emitter& emitter) {
    const auto& staticAtlases = file.header().atlases;
    for (auto& system : emitter.systems) {
        system.types.clear();
        for (const auto& type : system.object.types) {
            TypeState state;
            // Points into the system's own object, so its list of types must not change while
            // these states are in use.
            state.type = &type;
            state.material = materialFor(file, type);
            int stages = materials_.at(size_t(state.material)).textures;
            state.stageAtlases.assign(size_t(stages), std::nullopt);
            // Bounded by both sides, as the material and the type may disagree on the number of
            // stages. Stages beyond the type's keep an empty atlas.
            for (int s = 0; s < stages && size_t(s) < type.stages.size(); ++s) {
                const auto& frames = type.stages[size_t(s)].frames;
                if (frames.empty())
                    continue;
                // The first frame decides for the stage: its atlas name, or its own name when that
                // is empty. A name missing from the header's list leaves the stage without an
                // atlas.
                const std::string& wanted =
                    frames.front().atlasName.empty() ? frames.front().name : frames.front().atlasName;
                auto atlas = std::find_if(staticAtlases.begin(), staticAtlases.end(),
                                          [&](const StaticAtlas& a) { return a.fileName == wanted; });
                if (atlas == staticAtlases.end())
                    continue;
                AtlasKey key{file.identity(), atlas->fileName};
                state.stageAtlases[size_t(s)] = key;
                // An emitter counts once per atlas however many stages use it, which matches the
                // single decrement in unloadEmitter.
                if (std::find(emitter.atlases.begin(), emitter.atlases.end(), key) != emitter.atlases.end())
                    continue;
                emitter.atlases.push_back(key);
                int index = atlasIndex(key);
                if (index < 0) {
                    // A new entry starts with 0 users and is raised to 1 below. A second emitter
                    // finds it by key, so users becomes 2 and no further create change is queued.
                    AtlasEntry entry{key.identity, key.file, file.header().atlasFolder, atlas->size, 0};
                    atlases_.push_back(entry);
                    changes_.push_back({MAGIC_CHANGE_ATLAS_CREATE, int(atlases_.size()) - 1, entry});
                    index = int(atlases_.size()) - 1;
                }
                ++atlases_[size_t(index)].users;
            }
            system.types.push_back(std::move(state));
        }
    }
}

std::unique_ptr<Emitter> KitContext::loadEmitter(const ParticleFile& file, const std::string& name) {
    std::string fullPath;
    const CatalogueEntry* entry = file.resolve(name, &fullPath);
    if (!entry)
        return nullptr;
    auto emitter = std::make_unique<Emitter>();
    try {
        if (!entry->isFolder) {
            loadEntryObjects(file, *entry, *emitter, 0);
        } else {
            // An offset of 0 means the folder has no object of its own.
            if (entry->objectOffset != 0) {
                FolderObject folder = file.readFolderObject(entry->objectOffset, stageLookup(file.identity()));
                (void)folder;
            }
            emitter->folderSecondFlag = entry->secondFlag;
            emitter->camera = entry->cameraIdentity;
            for (const auto& child : entry->children) {
                // Only emitters directly in the folder are loaded. Each is looked up again by its
                // full path, and one that does not resolve is passed over.
                if (child.isFolder)
                    continue;
                const CatalogueEntry* resolved = file.resolve(fullPath + "/" + child.name);
                if (resolved)
                    loadEntryObjects(file, *resolved, *emitter, 1);
            }
        }
    } catch (const FormatError&) {
        return nullptr;
    }
    // Comes after all objects have been read, so a load that fails there has not touched the atlas
    // list or the change queue.
    attachResources(file, *emitter);
    return emitter;
}

void KitContext::unloadEmitter(Emitter& emitter) {
    for (const auto& key : emitter.atlases) {
        int index = atlasIndex(key);
        if (index < 0)
            continue;
        if (--atlases_[size_t(index)].users > 0)
            continue;
        // Queued before the erase, while the index and entry still exist. Erasing moves later
        // atlases down by one, which is why emitters hold keys and not indices.
        changes_.push_back({MAGIC_CHANGE_ATLAS_DELETE, index, atlases_[size_t(index)]});
        atlases_.erase(atlases_.begin() + index);
    }
    // With the keys gone, a second call for the same emitter does not count its atlases down
    // again.
    emitter.atlases.clear();
}

bool KitContext::nextAtlasChange(AtlasChange& out) {
    if (changes_.empty())
        return false;
    // Changes come out oldest first. Their indices refer to the list as it was when each was
    // queued, so they have to be applied in this order.
    out = std::move(changes_.front());
    changes_.pop_front();
    return true;
}

int KitContext::atlasIndex(const AtlasKey& key) const {
    // Both parts must match, since two files may use the same atlas file name for different
    // atlases.
    for (size_t i = 0; i < atlases_.size(); ++i)
        if (atlases_[i].identity == key.identity && atlases_[i].file == key.file)
            return int(i);
    return -1;
}

}  // namespace Platform::ParticleKit
