/*
 * Turns the frames of a platform video player into upright images in one texture that the stream
 * keeps. A frame goes from the player's pixel buffer through `next`, which works out the rotation
 * and rewrites the quad's texture coordinates, to `draw`, which renders it over the whole output
 * texture. The output texture, the material and the quad are made when the first frame arrives and
 * are reused after that. When the player has no new frame, the last drawn picture is handed out
 * again. Playback control is forwarded to the player, and a stream without a player answers with
 * neutral values instead of failing.
 */
#include "VideoIO/VideoIO/Apple/BVAVideoStreamDelegate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <glm/mat4x4.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/PooledString.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Graphics/RenderTargetDescriptor.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatContentWithoutScene.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/MeshRenderObjectProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "VideoIO/VideoIO/Apple/BVAVideoPlayer.h"
#include "VideoIO/VideoIO/Apple/internal/BackEndTextures.h"

namespace BV {

namespace {

using namespace Diorel;

// Cosine and sine by quarter-turn index. The sines are negated, so the texture coordinates turn
// against the track's rotation: index 1 (a track turned by 90 degrees) uses the values of -90
// degrees.
constexpr float COSINES[4] = {1, 0, -1, 0};
constexpr float SINES[4] = {0, -1, 0, 1};
// Both tables list the corners in the same order, and entry i of one belongs to entry i of the
// other. The order suits a triangle strip: top left, bottom left, top right, bottom right, with v
// = 0 at the top.
constexpr glm::vec2 QUAD_POSITIONS[4] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
constexpr glm::vec2 BASE_COORDINATES[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

const PooledString& rectTextureName() {
    static const PooledString name("rectTexture");
    return name;
}
const PooledString& texSizeName() {
    static const PooledString name("texSize");
    return name;
}

// Writes four vec2 values into one attribute of a 4-vertex mesh; an attribute of
// another size is left alone.
void writeAttribute(Primitives::Mesh& mesh, Primitives::PredefinedAttribute which, const glm::vec2* values) {
    const Primitives::Attribute* attribute = mesh.layout.getAttribute(which);
    if (!attribute || attribute->calculateDataSize() != sizeof(glm::vec2))
        return;
    // The vertices are interleaved, so each value is a stride apart. With two packed vec2
    // attributes the stride is 16 and the second offset 8, which puts the second value of vertex 2
    // at byte 40. The mesh must already hold four vertices, as this is not checked here.
    const std::size_t stride = mesh.layout.getVertexSize();
    for (std::size_t i = 0; i < 4; ++i)
        std::memcpy(mesh.vertices.data() + i * stride + attribute->offset, &values[i], sizeof(glm::vec2));
}

}  // namespace

// The base class is initialised before `player_`, so the path is read before the pointer is moved
// from.
BVAVideoStreamDelegate::BVAVideoStreamDelegate(std::shared_ptr<BVAVideoPlayerProtocol> player)
    : VideoStream(player ? player->filepath() : std::string()), player_(std::move(player)) {}

BVAVideoStreamDelegate::~BVAVideoStreamDelegate() = default;

int BVAVideoStreamDelegate::rotationIndex(double a, double b) {
    // For a rotation, a is the cosine and b the sine, and a uniform positive scale cancels out in
    // atan2. Rounding to whole degrees absorbs floating-point noise: a = 0, b = 1 gives 90 and so
    // index 1. An all-zero transform gives 0 degrees, hence no turn.
    const auto degrees = static_cast<float>(std::atan2(b, a) * 180.0 / M_PI);
    switch (static_cast<int>(std::lround(degrees))) {
        case -90: return 3;
        case 90: return 1;
        case 180: return 2;
        default: return 0;
    }
}

std::array<glm::vec2, 4> BVAVideoStreamDelegate::textureCoordinates(int rotation) {
    // Example for rotation 1 (c = 0, s = -1): the corners become (0, 0), (1, 0), (0, -1), (1, -1).
    // The smallest v is -1, so the shift below gives (0, 1), (1, 1), (0, 0), (1, 0).
    const float c = COSINES[rotation & 3], s = SINES[rotation & 3];
    std::array<glm::vec2, 4> coordinates;
    for (int i = 0; i < 4; ++i) {
        const glm::vec2 p = BASE_COORDINATES[i];
        coordinates[static_cast<std::size_t>(i)] = {c * p.x - s * p.y, s * p.x + c * p.y};
    }
    float minU = coordinates[0].x, minV = coordinates[0].y;
    for (const glm::vec2& p : coordinates) {
        minU = std::min(minU, p.x);
        minV = std::min(minV, p.y);
    }
    for (glm::vec2& p : coordinates)
        p -= glm::vec2(minU, minV);
    return coordinates;
}

std::shared_ptr<Graphics::INativeTexture> BVAVideoStreamDelegate::next() {
    CVPixelBufferRef buffer = player_ ? player_->copyNextFrame() : nullptr;
    if (!buffer) {
        // The old count is compared, so eleven empty frames in a row pass silently and the twelfth
        // logs and restarts the count.
        if (emptyFrameCount_++ >= EMPTY_FRAMES_PER_LOG - 1) {
            BV_LOG_INFO("VideoStream: Video player returned nil pixel buffer");
            emptyFrameCount_ = 0;
        }
        // Still null if no frame has been drawn yet.
        return outputTexture_;
    }
    emptyFrameCount_ = 0;
    const Platform::AV::AffineTransform transform =
        player_ ? player_->preferredTransform() : Platform::AV::AffineTransform::zero();
    const int rotation = rotationIndex(transform.a, transform.b);
    const auto width = static_cast<unsigned>(CVPixelBufferGetWidth(buffer));
    const auto height = static_cast<unsigned>(CVPixelBufferGetHeight(buffer));
    // An odd number of quarter turns swaps the sides: a 1920x1080 buffer with rotation 1 is drawn
    // into a 1080x1920 texture.
    const unsigned outputWidth = rotation % 2 ? height : width;
    const unsigned outputHeight = rotation % 2 ? width : height;

    try {
        if (!outputTexture_) {
            Rendering::TextureCreationDescriptor descriptor;
            descriptor.textureType = Rendering::TextureCreationDescriptor::Texture2D;
            descriptor.width = outputWidth;
            descriptor.height = outputHeight;
            descriptor.depth = 1;
            descriptor.format = Graphics::INativeTexture::Format::RGBA8;
            descriptor.hints = Rendering::TextureCreationHints::RenderTarget;
            descriptor.samples = 1;
            outputTexture_.reset(Infrastructure::SharedResources::currentResolver().createPlatformTexture(descriptor));
            if (!outputTexture_)
                throw Exception("VideoStream: the back end made no output texture");
        }
        if (!material_)
            makeConversion();
        // The transform is read again with each frame, so the coordinates are too. The provider is
        // updated only after the vertices have changed.
        std::array<glm::vec2, 4> coordinates = textureCoordinates(rotation);
        writeAttribute(*mesh_, Primitives::PredefinedAttribute::Texture0, coordinates.data());
        quadProvider_->updateCurrentMesh();
        draw(buffer, glm::vec2(static_cast<float>(width), static_cast<float>(height)), outputWidth, outputHeight);
    } catch (...) {
        // The buffer is owned here since `copyNextFrame`, so it is released once on either way
        // out, also when making the texture or drawing throws.
        CVPixelBufferRelease(buffer);
        throw;
    }
    CVPixelBufferRelease(buffer);
    return outputTexture_;
}

void BVAVideoStreamDelegate::makeConversion() {
    auto material = Primitives::Material::makeSinglePass(nullptr, MATERIAL_NAME, PASS_NAME, SHADER_NAME, true);
    // "N\A" for a material without passes.
    Primitives::Pass& pass = *material->getPassForScript(0);
    pass.setName(PASS_NAME);
    // The quad simply overwrites the target: neither its winding, nor depth, nor the previous
    // colour may affect the result.
    pass.setTwoSided(true);
    pass.setDepthTest(false);
    pass.setBlendMode(Primitives::BlendMode::Disabled);
    pass.setColorMask(glm::bvec4(true));

    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout =
        Primitives::VertexLayout{Primitives::defaultPosition2DAttribute(), Primitives::defaultTexture0Attribute()};
    mesh->indexType = Primitives::IndexType::None;
    mesh->topology = Primitives::Topology::TriangleStrip;
    mesh->resizeVertices(4);
    writeAttribute(*mesh, Primitives::PredefinedAttribute::Position, QUAD_POSITIONS);
    auto provider = std::make_shared<Resources::MeshRenderObjectProvider>(nullptr, mesh);
    provider->setVertexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);
    provider->setIndexBufferDrawUsage(Rendering::DrawUsage::DynamicDraw);

    // Members are set only once everything is built. `next` tests `material_`, so if a step above
    // throws, the next frame builds the conversion again.
    mesh_ = std::move(mesh);
    quadProvider_ = std::move(provider);
    material_ = std::move(material);
}

void BVAVideoStreamDelegate::draw(CVPixelBufferRef buffer, glm::vec2 size, unsigned width, unsigned height) {
    Rendering::IRenderer* renderer = Infrastructure::SharedResources::current().getRenderer();
    if (!renderer)
        throw Exception("VideoStream: the back end has no renderer");
    Rendering::FlatContentWithoutScene open(renderer->getFlatContent());
    Rendering::FlatContent& content = renderer->getFlatContent();
    const Rendering::FlatPassId id = content.findOrAddMaterialPasses(*material_);
    Rendering::FlatPass& pass = content.getWritablePass(id);

    // The frame as a texture of the back end, for this draw only.
    const std::shared_ptr<Graphics::INativeTexture> frame = BackEndTextures::wrapPixelBuffer(buffer);
    // `setTexture` gets a raw provider pointer, so these locals must stay alive until `render`
    // below has returned.
    auto proxy = std::make_shared<Resources::ProxyTextureProvider>(nullptr, frame);
    auto texture = std::make_shared<Primitives::Texture>(nullptr, proxy);
    pass.setTexture(rectTextureName(), texture->getProvider().get(), Primitives::Sampler::BilinearClamp());
    // This is the buffer's own size before turning, while `width` and `height` are the output size
    // after it.
    pass.setVec2Parameter(texSizeName(), size);

    Rendering::RenderTargetDescriptor target;
    target.colorAttachments[0] = {outputTexture_, 0};
    target.colorAttachmentCount = 1;
    // The old contents need not be loaded, because the quad spans the whole viewport and is drawn
    // without blending.
    target.colorLoadAction = Rendering::LoadAction::DontCare;
    target.depthLoadAction = Rendering::LoadAction::DontCare;
    target.clearDepth = 1.0f;
    target.clearStencil = 0;
    renderer->beginRenderTarget(target);
    try {
        renderer->setViewport({0, 0, width, height});
        renderer->render(quadProvider_.get(), id, glm::mat4(1.0f));
    } catch (...) {
        // A target that was begun is also ended when rendering throws, before the exception goes
        // on.
        renderer->endRenderTarget(Rendering::StoreAction::Store, Rendering::StoreAction::DontCare);
        throw;
    }
    renderer->endRenderTarget(Rendering::StoreAction::Store, Rendering::StoreAction::DontCare);
}

void BVAVideoStreamDelegate::prepare(bool loop, float rate, float volume, float initialTimeSec) {
    // The player takes the rate before the loop flag, the reverse of this method's order. The
    // volume is set after the player has been prepared.
    if (player_)
        player_->prepare(rate, loop, initialTimeSec);
    setVolume(volume);
}

void BVAVideoStreamDelegate::pause() {
    if (player_)
        player_->pause();
}

void BVAVideoStreamDelegate::resume() {
    if (player_)
        player_->resume();
}

void BVAVideoStreamDelegate::setVolume(float volume) {
    // Values outside 0..1 are clamped, so 1.7 plays as 1 and -0.2 as 0.
    if (player_)
        player_->setVolume(std::clamp(volume, 0.0f, 1.0f));
}

float BVAVideoStreamDelegate::getVolume() const { return player_ ? static_cast<float>(player_->volume()) : 0.0f; }
bool BVAVideoStreamDelegate::isReady() const { return player_ && player_->isReady(); }
int BVAVideoStreamDelegate::getPlayCount() const { return player_ ? player_->playCount() : 0; }
float BVAVideoStreamDelegate::getCurrentTime() const { return player_ ? player_->currentTime() : 0.0f; }

}  // namespace BV
