#include "Src/Diorel/Resources/ParticlesSystem.h"

#include <cstdio>
#include <random>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/PooledString.h"
#include "Src/Common/Randomizer.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/ParticlesAsset.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Primitives/ParticlesProvider.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "platform/particlekit/MagicParticles.h"

namespace BV::Diorel::Infrastructure {
namespace {

constexpr const char* OPEN_ERROR = "Particles file open error";
constexpr const char* SHADER = "particles.glsl";
// Only the per-stage texture change: every other render state comes through materials.
constexpr int RENDER_STATE_TEXTURE = 2;

Primitives::WrapMode wrapFromAddressMode(int mode) {
    switch (mode) {
        case 0: return Primitives::WrapMode::Repeat;
        case 1: return Primitives::WrapMode::MirroredRepeat;
        case 3: return Primitives::WrapMode::ClampToBorderColor;
        default: return Primitives::WrapMode::ClampToEdge;
    }
}

std::string format(const char* pattern, const char* name, int value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, name, value);
    return text;
}

std::string format(const char* pattern, int value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// The folder of a particle file: its path cut before the last '/' or '\'.
std::string atlasFolderOf(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(0, cut);
}

// A temporary kit context for the static listings, destroyed on every path.
class TemporaryContext {
public:
    TemporaryContext() : context_(Magic_CreateContext()) { Magic_SelectContext(context_); }
    ~TemporaryContext() { Magic_DestroyContext(context_); }
    TemporaryContext(const TemporaryContext&) = delete;
    TemporaryContext& operator=(const TemporaryContext&) = delete;

private:
    HM_CONTEXT context_;
};

// A folder name that, as a path, would lead back up or elsewhere (a file may hold a
// folder called ".."): descending into it would list the same folders for ever.
bool isDescendableFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// An open kit file, closed on every path. Any failure code of opening (not only the
// unknown-version one) is refused: it is never a handle.
struct OpenFile {
    explicit OpenFile(HM_FILE result) : handle(result) {
        if (handle <= 0)
            throw Exception(OPEN_ERROR);
    }
    ~OpenFile() { close(); }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    void close() {
        if (handle > 0)
            Magic_CloseFile(handle);
        handle = 0;
    }
    HM_FILE handle;
};

}  // namespace

ParticlesSystem::ParticlesSystem() : context_(Magic_CreateContext()) {
    Magic_SelectContext(context_);
    // Of the kit's 48 axis modes: keep X and Y, negate Z.
    Magic_SetAxis(CorrectAxis_pXpYnZ);
    bool filters[MAGIC_RENDER_STATE_COUNT] = {};
    filters[RENDER_STATE_TEXTURE] = true;
    Magic_SetRenderStateFilter(filters, false);
}

ParticlesSystem::~ParticlesSystem() {
    Magic_DestroyContext(context_);
    materials_.clear();
    textures_.clear();
}

int ParticlesSystem::loadEmitter(const std::shared_ptr<Primitives::ParticlesAsset>& asset, const std::string& name,
                                 Scene* scene) {
    return loadEmitter(asset ? asset->getProvider().get() : nullptr, name, scene);
}

int ParticlesSystem::loadEmitter(Resources::ParticlesProvider* provider, const std::string& name, Scene* scene) {
    Magic_SelectContext(context_);
    if (!provider)
        return 0;
    Primitives::Particles* particles = Resources::acquireParticlesResource(*provider, true).resource;
    if (!particles)
        return 0;
    const auto& bytes = particles->getData();
    // The kit is told the length, so that it never reads past the file's bytes.
    OpenFile file(Magic_OpenFileInMemory(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    HM_EMITTER emitter = Magic_LoadEmitter(file.handle, name.c_str());
    if (emitter != 0) {
        std::string folder = atlasFolderOf(particles->getFileInfo().getFullPath());
        MAGIC_CHANGE_ATLAS change;
        while (Magic_GetNextAtlasChange(&change) == MAGIC_SUCCESS) {
            if (change.type != MAGIC_CHANGE_ATLAS_CREATE)
                continue;
            // The atlas image is named by the particle file: it is opened inside the
            // particle file's folder, and a name climbing out of it is refused on load.
            IO::FileInfo info(change.file, folder + "/", Serialization::FileLocation::LENS_RELATIVE);
            std::shared_ptr<Resources::FileTextureProvider> textureProvider;
            if (info.tryGetFullPath()) {
                textureProvider = std::make_shared<Resources::FileTextureProvider>(scene, info, false);
            } else {
                // Still one texture per atlas, so that the kit's atlas indices stay ours.
                BV_LOG_ERROR("Particle atlas %s lies outside the particle file's folder\n", change.file);
                textureProvider = std::make_shared<Resources::FileTextureProvider>(scene);
            }
            textures_.push_back(std::make_shared<Primitives::Texture>(nullptr, textureProvider));
        }
    }
    file.close();

    int count = Magic_GetMaterialCount();
    if (count > int(materials_.size())) {
        size_t first = materials_.size();
        materials_.resize(size_t(count));
        for (size_t m = first; m < materials_.size(); ++m)
            buildMaterial(int(m));
    }
    // The seed is drawn also for a name the file lacks, so that the draws after it stay the
    // same whichever emitters a lens finds; the kit ignores an unknown id.
    std::uniform_int_distribution<int> seed(0, 1024);
    const int emitterSeed = seed(Randomizer::getReproducibleGenerator());
    Magic_SetRandomMode(emitter, 0);
    Magic_SetRandomN(emitter, emitterSeed);
    return emitter;
}

void ParticlesSystem::buildMaterial(int index) {
    API_MAGIC_MATERIAL kit{};
    Magic_GetMaterial(index, &kit);
    PooledStringSet defines;
    MaterialEntry& entry = materials_[size_t(index)];
    entry.samplers.resize(size_t(kit.textures));
    for (int i = 0; i < kit.textures; ++i) {
        const MAGIC_TEXTURE_STATES& stage = kit.states[i];
        entry.samplers[size_t(i)] = Primitives::Sampler{false,
                                                        Primitives::FilteringMode::Bilinear,
                                                        wrapFromAddressMode(stage.address_u),
                                                        wrapFromAddressMode(stage.address_v),
                                                        Primitives::WrapMode::Repeat,
                                                        glm::vec4(0.0f)};
        std::string stageName = format("STAGE%d", i);
        const char* n = stageName.c_str();
        defines.insert(PooledString(format("%s_RGB_ARG1 %d", n, stage.argument_rgb1)));
        defines.insert(PooledString(format("%s_RGB_ARG2 %d", n, stage.argument_rgb2)));
        defines.insert(PooledString(format("%s_ALPHA_ARG1 %d", n, stage.argument_alpha1)));
        defines.insert(PooledString(format("%s_ALPHA_ARG2 %d", n, stage.argument_alpha2)));
        defines.insert(PooledString(format("%s_RGB_OP %d", n, stage.operation_rgb)));
        defines.insert(PooledString(format("%s_ALPHA_OP %d", n, stage.operation_alpha)));
    }
    defines.insert(PooledString(format("NUM_STAGES %d", kit.textures)));
    defines.insert(PooledString(format("ALPHATEST %d", kit.flags & 1)));

    entry.material = std::make_shared<Primitives::Material>(nullptr);
    entry.material->setName("GeneratedParticlesMaterial");
    entry.material->createPass(SHADER, true);
    if (entry.material->getPassCount() == 0)
        throw Exception("N\\A");
    Primitives::Pass& pass = *entry.material->getPasses().front();
    pass.setTwoSided(true);
    defines.insert(PooledString(format("NUM_TEXTURES %d", kit.texture_coordinates)));
    defines.insert(PooledString(format("NUM_COLORS %d", kit.format & 1)));
    pass.setDefines(defines);
    pass.setDepthTest((kit.flags & 2) != 0);
    pass.setDepthWrite((kit.flags & 4) != 0);
    if (kit.blending == 0)
        pass.setBlendMode(Primitives::BlendMode::Normal);
    else if (kit.blending == 1)
        pass.setBlendMode(Primitives::BlendMode::Add);
}

int ParticlesSystem::destroyEmitter(int emitter) {
    Magic_SelectContext(context_);
    Magic_UnloadEmitter(emitter);
    MAGIC_CHANGE_ATLAS change;
    int result;
    while ((result = Magic_GetNextAtlasChange(&change)) == MAGIC_SUCCESS) {
        if (change.type == MAGIC_CHANGE_ATLAS_DELETE && change.index >= 0 && size_t(change.index) < textures_.size())
            textures_.erase(textures_.begin() + change.index);
    }
    return result;
}

std::vector<std::string> ParticlesSystem::getParticleAssetEmitters(
    const std::shared_ptr<Primitives::ParticlesAsset>& asset) {
    std::vector<std::string> names;
    TemporaryContext temporary;
    Primitives::Particles* particles = asset ? asset->acquire().resource : nullptr;
    if (!particles)
        return names;
    const auto& bytes = particles->getData();
    OpenFile file(Magic_OpenFileInMemory(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    LoadFolder(file.handle, "", names);
    return names;
}

std::vector<std::string> ParticlesSystem::getParticleAssetTextures(const std::string& path) {
    std::vector<std::string> names;
    TemporaryContext temporary;
    OpenFile file(Magic_OpenFile(path.c_str()));
    int count = Magic_GetStaticAtlasCount(file.handle);
    for (int i = 0; i < count; ++i) {
        MAGIC_STATIC_ATLAS atlas;
        if (Magic_GetStaticAtlas(file.handle, i, &atlas) == MAGIC_SUCCESS)
            names.emplace_back(atlas.file);
    }
    return names;
}

void ParticlesSystem::LoadFolder(int file, const char* folder, std::vector<std::string>& out) {
    Magic_SetCurrentFolder(file, folder);
    MAGIC_FIND_DATA data;
    for (const char* name = Magic_FindFirst(file, &data, MAGIC_FOLDER_EMITTER); name;
         name = Magic_FindNext(file, &data)) {
        if (data.animate) {
            out.emplace_back(name);
        } else if (isDescendableFolderName(name)) {
            LoadFolder(file, std::string(name).c_str(), out);
            // The current folder is back in this one; the listing goes on where it was.
        }
    }
    Magic_SetCurrentFolder(file, "..");
}

}  // namespace BV::Diorel::Infrastructure
