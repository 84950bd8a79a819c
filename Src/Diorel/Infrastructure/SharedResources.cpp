#include "Src/Diorel/Infrastructure/SharedResources.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Infrastructure/MipPassCache.h"
#include "Src/Diorel/Infrastructure/TexturePool.h"
#include "Src/Diorel/Infrastructure/TextureStorage.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"

namespace BV::Diorel::Infrastructure {

namespace {
// One slot per thread: a lens session on one thread leaves every other thread's view alone.
thread_local SharedResources* currentResources = nullptr;
}  // namespace

namespace {
using Rendering::TextureCreationDescriptor;

// The checkerboard of the blank textures: rows alternate magenta and black texels; one 4x4
// picture for each of the six faces a cube map uploads (the other kinds read the first).
constexpr std::size_t BLANK_FACE_BYTES = 4 * 4 * 4;
constexpr std::size_t CUBE_FACES = 6;
std::array<uint8_t, BLANK_FACE_BYTES * CUBE_FACES> checkerboard() {
    std::array<uint8_t, BLANK_FACE_BYTES * CUBE_FACES> bytes{};
    for (std::size_t face = 0; face < CUBE_FACES; ++face)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                uint8_t* texel = &bytes[face * BLANK_FACE_BYTES + std::size_t(y * 4 + x) * 4];
                const bool magenta = (x + y) % 2 == 0;
                texel[0] = magenta ? 0xFF : 0x00;
                texel[1] = 0x00;
                texel[2] = magenta ? 0xFF : 0x00;
                texel[3] = 0xFF;
            }
    return bytes;
}
}  // namespace

SharedResources::SharedResources() : SharedResources(nullptr) {}

std::vector<std::string> SharedResources::currentShaderFolders() {
    Resolver* resolver = current().getResolver();
    return resolver ? resolver->getCaps().shaderSearchFolders : std::vector<std::string>{};
}

// With a resolver the predefined textures are made at once, with the new set current for
// the while unless a lens session has made another set current: the scene framework makes
// its OpenGL set on first need, which may come inside a session, and the session's set
// stays. Without a resolver (scenes built with no back end installed) they wait for
// `adoptResolver`.
SharedResources::SharedResources(std::shared_ptr<Resolver> resolver)
    : resolver_(std::move(resolver)),
      textureCache_(std::make_unique<TextureStorage>()),
      texturePool_(TexturePool::create(resolver_.get())) {
    if (!resolver_)
        return;
    if (currentResources) {
        initialize();
        return;
    }
    currentResources = this;
    struct Leave {
        ~Leave() { currentResources = nullptr; }
    } leave;
    initialize();
}

namespace {
SharedResources::Initialiser& installedInitialiser() {
    static SharedResources::Initialiser initialiser = nullptr;
    return initialiser;
}
}  // namespace

void SharedResources::setInitialiser(Initialiser initialiser) { installedInitialiser() = initialiser; }

void SharedResources::initialize() {
    if (initialised_)
        return;
    initialised_ = true;
    BV_PROFILE_SCOPE(ProfilingFilter::NativeCPU);
    // The order the back ends have always made them in: the four checkerboards, then the
    // solid textures white before black, transparent white before transparent black.
    for (PredefinedTexture index :
         {PredefinedTexture::Blank, PredefinedTexture::Blank2DArray, PredefinedTexture::Blank3D,
          PredefinedTexture::BlankCubemap, PredefinedTexture::SolidWhite, PredefinedTexture::SolidBlack,
          PredefinedTexture::TransparentWhite, PredefinedTexture::TransparentBlack})
        getPredefinedNativeTexture(index);
    if (Initialiser initialiser = installedInitialiser())
        initialiser(*this);
}

// The texture cache waits for loads still owned elsewhere before the resolver goes.
SharedResources::~SharedResources() {
    effects_.reset();
    renderer_.reset();
    mipPassCache_.reset();
    blankMaterial_.reset();
    debugRenderMaterial_.reset();
    for (auto& texture : predefinedTextures_)
        texture.reset();
    textureCache_.reset();
}

namespace {
Primitives::Pass& firstPass(const Primitives::Material& material) {
    if (material.getPasses().empty() || !material.getPasses().front())
        throw Exception("N\\A");
    return *material.getPasses().front();
}
}  // namespace

const std::shared_ptr<Primitives::Material>& SharedResources::debugRenderMaterial() {
    if (!debugRenderMaterial_) {
        auto material =
            Primitives::Material::makeSinglePass(nullptr, "debugRenderMaterial", "debugRenderPass", "debug.glsl", true);
        Primitives::Pass& pass = firstPass(*material);
        pass.setDepthWrite(false);
        pass.setDepthTest(false);
        debugRenderMaterial_ = std::move(material);
    }
    return debugRenderMaterial_;
}

const std::shared_ptr<Primitives::Material>& SharedResources::blankMaterial() {
    if (!blankMaterial_) {
        auto material = Primitives::Material::makeSinglePass(nullptr, "flatMaterial", "flat", "std_flat.glsl", true);
        Primitives::Pass& pass = firstPass(*material);
        static const PooledString MAIN_TEXTURE("mainTexture");
        // The slot is read, not filled: the material shows the Blank texture only when it
        // was asked for before.
        pass.setTexture(MAIN_TEXTURE, predefinedTextures_[static_cast<std::size_t>(PredefinedTexture::Blank)],
                        Primitives::Sampler::NearestRepeat(), Primitives::DataType::Texture2D);
        pass.setDefines(Primitives::Pass::DefineSet{PooledString("NO_MASK")});
        blankMaterial_ = std::move(material);
    }
    return blankMaterial_;
}

MipPassCache& SharedResources::mipPassCache() {
    if (!mipPassCache_)
        mipPassCache_ = std::make_unique<MipPassCache>();
    return *mipPassCache_;
}

void SharedResources::releaseRenderer() { renderer_.reset(); }

void SharedResources::adoptResolver(std::shared_ptr<Resolver> resolver) {
    if (resolver_ || !resolver)
        return;
    resolver_ = std::move(resolver);
    texturePool_ = TexturePool::create(resolver_.get());
    initialize();
}

void SharedResources::clearCaches() {
    const std::size_t capacity = texturePool_->getCapacity();
    texturePool_->setCapacity(3);
    texturePool_->setCapacity(capacity);
    shaderSourceCache_->clear();
}

int SharedResources::getVertexLayoutID(const Primitives::VertexLayout& layout) {
    auto [it, added] = vertexLayoutIds_.try_emplace(layout, static_cast<int>(vertexLayoutIds_.size()) + 1);
    return it->second;
}

TextureStorage& SharedResources::textureCache() const {
    if (!textureCache_)
        fail("textureStorage cannot be nullptr");
    return *textureCache_;
}

std::shared_ptr<Graphics::INativeTexture> SharedResources::getPredefinedNativeTexture(PredefinedTexture index) {
    const auto slot = static_cast<std::size_t>(index);
    if (slot >= PREDEFINED_TEXTURE_COUNT)
        throw Exception("Out of range predefined texture requested");
    auto& texture = predefinedNativeTextures_[slot];
    if (texture || !resolver_)
        return texture;
    static const auto BLANK = checkerboard();
    static const uint8_t SOLID[4][4] = {
        {0x00, 0x00, 0x00, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0x00}};
    TextureCreationDescriptor descriptor;
    descriptor.format = Graphics::INativeTexture::Format::RGBA8;
    descriptor.depth = 1;
    if (slot < 4) {
        descriptor.textureType = static_cast<uint32_t>(slot);  // 2D, 2D array, 3D, cube map
        descriptor.width = descriptor.height = 4;
        descriptor.data = BLANK.data();
    } else {
        descriptor.textureType = TextureCreationDescriptor::Texture2D;
        descriptor.width = descriptor.height = 1;
        descriptor.data = SOLID[slot - 4];
    }
    texture.reset(resolver_->createPlatformTexture(descriptor));
    return texture;
}

SharedResources* SharedResources::currentOrNull() { return currentResources; }

Resolver& SharedResources::currentResolver() {
    Resolver* resolver = current().getResolver();
    if (!resolver)
        throw Exception("resolver cannot be nullptr");
    return *resolver;
}

SharedResources& SharedResources::current() {
    SharedResources* resources = currentResources;
    // Outside a lens session: the OpenGL resources of the scene framework's context.
    if (!resources)
        if (DiorelContext* context = DiorelContext::current())
            resources = &context->getGLSharedResources();
    if (!resources)
        fail("sharedResources cannot be nullptr here");
    return *resources;
}

void SharedResources::makeCurrent(SharedResources& resources) {
    if (currentResources)
        fail("Current Resolver is already set.");
    currentResources = &resources;
}

void SharedResources::clearCurrent() { currentResources = nullptr; }

}  // namespace BV::Diorel::Infrastructure
