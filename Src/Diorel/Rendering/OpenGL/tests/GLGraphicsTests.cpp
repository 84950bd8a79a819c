/*
 * Reads and copies small textures of known colours through the GL graphics object and compares
 * single pixels. Sources are passed either as native textures or wrapped in providers, which adds
 * checks for missing or unloaded content. A read turns the rows over while a copy keeps them, so a
 * copy's result is always checked through a read that flips it. Several tests interleave the
 * shared renderer's draws with reads and copies, because both work on the same GL state. The
 * asynchronous form is followed from registration through completion to refusal after turnOff.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLGraphics.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/GraphicsTextureOps.h"
#include "Src/Diorel/Rendering/Effects/FullScreenPass.h"
#include "Src/Diorel/Rendering/Effects/TextureProcessGPU.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using Format = BV::Graphics::INativeTexture::Format;
using BV::Testing::GLBackendTest;

// The graphics object is created with a raw pointer to the scene, so the scene is made first and
// destroyed last.
class GraphicsTest : public GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        // IsSkipped() is tested because a skip in the base SetUp only returns from that function;
        // without this return the scene would be made all the same.
        if (IsSkipped())
            return;
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        scene = BV::Diorel::Testing::makeScene();
        // Ownership moves from the interface pointer to one of the concrete type, so that tests
        // can reach members such as getPendingReads().
        graphics = std::unique_ptr<GLGraphics>(
            dynamic_cast<GLGraphics*>(resolver->createPlatformGraphics(scene.get()).release()));
    }
    void TearDown() override {
        // Graphics goes before the scene it points to, and both go before the base class tears
        // down.
        graphics.reset();
        scene.reset();
        GLBackendTest::TearDown();
    }
    // texels must hold size * size tightly packed texels of the given format.
    std::shared_ptr<BV::Graphics::INativeTexture> texture(Format format, std::uint32_t size, const void* texels) {
        TextureCreationDescriptor d;
        d.width = d.height = size;
        d.format = format;
        d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
        d.data = texels;
        return std::shared_ptr<BV::Graphics::INativeTexture>(GLTexture::create(d));
    }
    // Passing null yields a texture that has a provider but nothing loaded, which the refusal
    // tests use.
    std::shared_ptr<BV::Diorel::Primitives::Texture> wrap(std::shared_ptr<BV::Graphics::INativeTexture> native) {
        auto provider = std::make_shared<BV::Diorel::Resources::ProxyTextureProvider>();
        provider->update(std::move(native));
        return std::make_shared<BV::Diorel::Primitives::Texture>(scene.get(), provider);
    }
    // Rows are stepped by bytesPerRow, which may be larger than 4 * width. memcpy avoids assuming
    // that the address is aligned for a 32-bit load. Row 0 is the first in the image's memory.
    static std::uint32_t pixel(const BV::ImageObjC& image, int x, int y) {
        std::uint32_t value = 0;
        std::memcpy(&value, image.data + image.bytesPerRow * y + 4 * x, 4);
        return value;
    }
    std::unique_ptr<BV::Diorel::Scene> scene;
    std::unique_ptr<GLGraphics> graphics;
};

// A provider whose texture exists only once the renderer drew it, as the text and video
// providers' do.
class DrawnOnDemandProvider final : public BV::Diorel::Resources::TextureProvider, public IUseRendering {
public:
    // The finished texture is held back in drawn_; until render() runs, shown_ is null and the
    // provider reports Idle.
    explicit DrawnOnDemandProvider(std::shared_ptr<BV::Graphics::INativeTexture> drawn)
        : TextureProvider(nullptr), drawn_(std::move(drawn)) {}
    // Keeping the renderer's address lets a test tell both whether drawing was asked for and by
    // which renderer.
    void render(IRenderer& renderer) override {
        drawnWith = &renderer;
        shown_ = drawn_;
    }
    void load(BV::Diorel::Resources::LoadHint) override {}
    BV::Diorel::Resources::LoadStatus getLoadStatus() const override {
        return shown_ ? BV::Diorel::Resources::LoadStatus::Loaded : BV::Diorel::Resources::LoadStatus::Idle;
    }
    // Returns a bare pointer; the provider keeps ownership, and the result is null before the
    // first render().
    BV::Graphics::INativeTexture* acquireInternal() override { return shown_.get(); }
    void write(BV::Diorel::Serialization::ISerializationContext*) override {}
    void visit(BV::Diorel::Resources::IResourceProviderVisitor*) override {}

    IRenderer* drawnWith = nullptr;

private:
    std::shared_ptr<BV::Graphics::INativeTexture> drawn_;
    std::shared_ptr<BV::Graphics::INativeTexture> shown_;
};

// A loaded texture whose provider shows only a rectangle of it.
class ClippedProvider final : public BV::Diorel::Resources::TextureProvider {
public:
    ClippedProvider(std::shared_ptr<BV::Graphics::INativeTexture> texture, const glm::vec4& uvMinMax)
        : TextureProvider(nullptr), texture_(std::move(texture)), uvMinMax_(uvMinMax) {}
    // The minimum corner is in x and y and the maximum in z and w, so 0, 0, 0.5, 0.5 keeps the
    // first quarter.
    glm::vec4 getUvClippingMinMax() const override { return uvMinMax_; }
    void load(BV::Diorel::Resources::LoadHint) override {}
    // The texture is supplied at construction, so there is no unloaded state to report.
    BV::Diorel::Resources::LoadStatus getLoadStatus() const override {
        return BV::Diorel::Resources::LoadStatus::Loaded;
    }
    BV::Graphics::INativeTexture* acquireInternal() override { return texture_.get(); }
    void write(BV::Diorel::Serialization::ISerializationContext*) override {}
    void visit(BV::Diorel::Resources::IResourceProviderVisitor*) override {}

private:
    std::shared_ptr<BV::Graphics::INativeTexture> texture_;
    glm::vec4 uvMinMax_;
};

// In texture order, with red in the lowest byte: red and green in the first row, blue and
// half-transparent white in the second. The 0x80 alpha reveals a draw that blends or drops alpha.
constexpr std::array<std::uint32_t, 4> QUADRANTS = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0x80FFFFFFu};

TEST_F(GraphicsTest, ReadsDrawTheTextureIntoAnImageWithItsFirstRowAtTheBottom) {
    auto source = texture(Format::RGBA8, 2, QUADRANTS.data());
    auto image = graphics->read(*source, 2, 2, glm::mat3(1.0f), false);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 2);
    EXPECT_EQ(pixel(*image, 0, 0), QUADRANTS[2]);  // texture row 1
    EXPECT_EQ(pixel(*image, 1, 0), QUADRANTS[3]);  // alpha kept
    EXPECT_EQ(pixel(*image, 0, 1), QUADRANTS[0]);
    // A transform mirroring u swaps the columns.
    const glm::mat3 mirror(glm::vec3(-1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(1, 0, 1));
    auto mirrored = graphics->read(*source, 2, 2, mirror, false);
    // The transform turns u into 1 - u, so the left column's centre at 0.25 samples 0.75 and green
    // appears where red was.
    EXPECT_EQ(pixel(*mirrored, 0, 1), QUADRANTS[1]);
    // A read must not leave a framebuffer of its own bound, or the next draw would land in it.
    EXPECT_EQ(render->boundFramebuffer, 0u);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GraphicsTest, CopiesDrawOneTextureIntoAnother) {
    auto source = texture(Format::RGBA8, 2, QUADRANTS.data());
    // Starting from zeros, which match none of the four colours, means an unwritten pixel fails
    // the comparison.
    const std::array<std::uint32_t, 16> zeros{};
    auto destination = texture(Format::RGBA8, 4, zeros.data());
    // Two by two is stretched over four by four. Only corners are compared below, because there
    // clamped linear filtering gives the same pure colour as nearest, while inner pixels could be
    // mixtures.
    graphics->copyNativeTexture(*source, destination, 0, 0, 4, 4, glm::mat3(1.0f), {0, 0}, {1, 1});
    auto image = graphics->read(*destination, 4, 4, glm::mat3(1.0f), false);
    // The copy keeps the rows in place; the read puts the first at the bottom.
    EXPECT_EQ(pixel(*image, 0, 0), QUADRANTS[2]);
    EXPECT_EQ(pixel(*image, 3, 3), QUADRANTS[1]);
}

// The renderer's draws leave their vertex buffer, blending and frame buffer state behind;
// a read or copy right after one still sees every pixel drawn, and a draw sampling a copy
// or drawing over part of it sees what was copied.
TEST_F(GraphicsTest, ReadsAndCopiesSeeWhatTheRendererDrewJustBefore) {
    IRenderer* renderer = resources->getRenderer();
    ASSERT_NE(renderer, nullptr);
    ScreenTextureProcessGPU processor;
    // Clip-space corners in the order top left, bottom left, top right, bottom right; together
    // they cover the whole target.
    constexpr QuadCorners FULL = {glm::vec2(-1, 1), glm::vec2(-1, -1), glm::vec2(1, 1), glm::vec2(1, -1)};
    const std::array<std::uint32_t, 4> zeros{};
    auto source = wrap(texture(Format::RGBA8, 2, QUADRANTS.data()));
    // Source and target are both two by two here, so each colour has exactly one pixel and all
    // four can be checked.
    const auto expectQuadrants = [&](const BV::ImageObjC& image, const char* what) {
        EXPECT_EQ(pixel(image, 0, 0), QUADRANTS[2]) << what;
        EXPECT_EQ(pixel(image, 1, 0), QUADRANTS[3]) << what;
        EXPECT_EQ(pixel(image, 0, 1), QUADRANTS[0]) << what;
        EXPECT_EQ(pixel(image, 1, 1), QUADRANTS[1]) << what;
    };

    auto drawn = texture(Format::RGBA8, 2, zeros.data());
    // Blending is disabled so that the half-transparent white arrives unchanged and is not mixed
    // with the zeros in the target.
    processor.process(renderer, source, drawn, FULL, glm::mat3(1.0f), BV::Diorel::Primitives::BlendMode::Disabled,
                      true);
    auto image = graphics->read(*drawn, 2, 2, glm::mat3(1.0f), false);
    ASSERT_TRUE(image);
    expectQuadrants(*image, "read after a draw");

    auto copied = texture(Format::RGBA8, 2, zeros.data());
    // Repeats the draw so that the copy, too, comes directly after the renderer and not after a
    // read that might have settled the state.
    processor.process(renderer, source, drawn, FULL, glm::mat3(1.0f), BV::Diorel::Primitives::BlendMode::Disabled,
                      true);
    graphics->copyNativeTexture(*drawn, copied, 0, 0, 2, 2, glm::mat3(1.0f), {0, 0}, {1, 1});
    auto sampled = texture(Format::RGBA8, 2, zeros.data());
    // The copy is now sampled by the renderer itself, which shows that its texture state still
    // holds after the copy's own GL work.
    processor.process(renderer, wrap(copied), sampled, FULL, glm::mat3(1.0f),
                      BV::Diorel::Primitives::BlendMode::Disabled, true);
    expectQuadrants(*graphics->read(*sampled, 2, 2, glm::mat3(1.0f), false), "a draw of the copy");

    // A draw over the left half of the copy, loading it, keeps the copied right half.
    constexpr std::uint32_t GREY = 0xFF808080u;
    // Stops at x = 0, half the clip range, so on a two-pixel target it covers exactly the left
    // column.
    constexpr QuadCorners LEFT = {glm::vec2(-1, 1), glm::vec2(-1, -1), glm::vec2(0, 1), glm::vec2(0, -1)};
    // The final argument is false, so the target's content is loaded; with true, as above, the
    // right column could not be relied on.
    processor.process(renderer, wrap(texture(Format::RGBA8, 1, &GREY)), copied, LEFT, glm::mat3(1.0f),
                      BV::Diorel::Primitives::BlendMode::Disabled, false);
    auto over = graphics->read(*copied, 2, 2, glm::mat3(1.0f), false);
    EXPECT_EQ(pixel(*over, 0, 0), GREY);
    EXPECT_EQ(pixel(*over, 0, 1), GREY);
    EXPECT_EQ(pixel(*over, 1, 0), QUADRANTS[3]) << "copied, kept";
    EXPECT_EQ(pixel(*over, 1, 1), QUADRANTS[1]) << "copied, kept";
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A read between two draws into a target the renderer has open (a provider reading in the
// middle of a pass) leaves that target bound: the draw after it still lands there.
TEST_F(GraphicsTest, AReadInsideAnOpenTargetLeavesTheTargetBound) {
    IRenderer* renderer = resources->getRenderer();
    ASSERT_NE(renderer, nullptr);
    const std::array<std::uint32_t, 16> zeros{};
    auto target = texture(Format::RGBA8, 4, zeros.data());
    auto source = wrap(texture(Format::RGBA8, 2, QUADRANTS.data()));
    auto material = ScreenTextureProcessGPU::screenTextureUpdateMaterial();
    FlatContent& content = renderer->getFlatContent();
    const FlatPassId id = content.findOrAddMaterialPasses(*material);
    FlatPass& pass = content.getWritablePass(id);
    // The pass takes the provider, not the texture wrapper, and its texture and matrix are set
    // before the render call that uses the pass id.
    pass.setTexture(BV::PooledString("screenTexture"),
                    dynamic_cast<BV::Diorel::Resources::TextureProvider*>(source->getProvider().get()),
                    BV::Diorel::Primitives::Sampler::BilinearClamp());
    pass.setMat3Parameter(BV::PooledString("meshTransform"), glm::mat3(1.0f));

    RenderTargetDescriptor descriptor;
    descriptor.colorAttachments[0] = {target, 0};
    descriptor.colorAttachmentCount = 1;
    // The target's existing zeros are kept, so a draw that missed it or covered only a part would
    // leave them visible.
    descriptor.colorLoadAction = LoadAction::Load;
    renderer->beginRenderTarget(descriptor);
    renderer->setViewport({0, 0, 4, 4});
    auto elsewhere = texture(Format::RGBA8, 2, QUADRANTS.data());
    // The read runs at 8 by 8 while the open target's viewport is 4 by 4. If the larger viewport
    // stayed behind, the target would receive only the lower left quarter of the quad, a single
    // colour, and the corner checks would fail.
    ASSERT_TRUE(graphics->read(*elsewhere, 8, 8, glm::mat3(1.0f), false));
    // Nothing is bound again here: the draw depends on the target and viewport set before the
    // read.
    renderer->render(getScreenRectangle(), id, glm::mat4(1.0f));
    // The target is closed before its texture is read.
    renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare);

    auto image = graphics->read(*target, 4, 4, glm::mat3(1.0f), false);
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 0, 0), QUADRANTS[2]) << "drawn into the target, over its whole size";
    EXPECT_EQ(pixel(*image, 3, 3), QUADRANTS[1]);
}

TEST_F(GraphicsTest, TextureFormsCheckTheirProvidersAndTakeTheirSizes) {
    using namespace BV::Diorel;
    const std::array<std::uint32_t, 16> zeros{};
    auto from = wrap(texture(Format::RGBA8, 2, QUADRANTS.data()));
    auto to = wrap(texture(Format::RGBA8, 4, zeros.data()));
    // No sizes are passed: the two providers supply them, so the 2 by 2 source is stretched over
    // the 4 by 4 destination.
    graphics->copyTexture(from, to);
    auto image = graphics->read(to, false);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 4) << "the provider's size";
    EXPECT_EQ(pixel(*image, 0, 0), QUADRANTS[2]);
    EXPECT_EQ(pixel(*image, 3, 3), QUADRANTS[1]);

    auto empty = wrap(nullptr);
    // The three refusals go from the outside in: no texture, a texture without a provider, a
    // provider with nothing loaded. Each has its own message, so a caller can tell which condition
    // failed.
    EXPECT_EQ(BV_THROWN_MESSAGE(graphics->read(nullptr, false)), "texture cannot be nullptr");
    EXPECT_EQ(BV_THROWN_MESSAGE(graphics->read(std::make_shared<Primitives::Texture>(scene.get(), BV::uid()), false)),
              "provider cannot be nullptr");
    EXPECT_EQ(BV_THROWN_MESSAGE(graphics->read(empty, false)), "texture should be loaded");
    // The asynchronous form reports this by throwing at the call, not through its callback.
    EXPECT_EQ(BV_THROWN_MESSAGE(graphics->readAsync(empty, [](std::shared_ptr<BV::ImageObjC>) {})),
              "texture should be loaded");
    // The destination needs a loaded texture as much as the source does, and the message says
    // which of the two was missing.
    EXPECT_EQ(BV_THROWN_MESSAGE(graphics->copyTexture(empty, to)), "'from' texture should be loaded");
    EXPECT_EQ(BV_THROWN_MESSAGE(graphics->copyTexture(from, empty)), "'to' texture should be loaded");
}

// A read-back first lets a provider that draws on demand draw, with the renderer of the
// current shared resources, not that of the scene's lens; a copy takes what the provider
// holds and leaves its drawing to the frame.
TEST_F(GraphicsTest, ReadBacksLetAnOnDemandProviderDrawFirst) {
    using namespace BV::Diorel;
    auto read = std::make_shared<DrawnOnDemandProvider>(texture(Format::RGBA8, 2, QUADRANTS.data()));
    auto image = graphics->read(std::make_shared<Primitives::Texture>(scene.get(), read), false);
    // Checks identity, not just that something was drawn: the provider must have been handed the
    // shared resources' own renderer.
    EXPECT_EQ(read->drawnWith, resources->getRenderer());
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(*image, 0, 0), QUADRANTS[2]);

    const std::array<std::uint32_t, 16> zeros{};
    auto to = wrap(texture(Format::RGBA8, 4, zeros.data()));
    auto copied = std::make_shared<DrawnOnDemandProvider>(texture(Format::RGBA8, 2, QUADRANTS.data()));
    // The same kind of provider that a read would have drawn is refused here, since it still holds
    // nothing.
    EXPECT_EQ(BV_THROWN_MESSAGE(graphics->copyTexture(std::make_shared<Primitives::Texture>(scene.get(), copied), to)),
              "'from' texture should be loaded");
    // Still null, so render() was never called on it.
    EXPECT_EQ(copied->drawnWith, nullptr);
}

// A copy draws only the part of the source its provider's UV clipping rectangle keeps (a
// trimmed sprite frame), over the whole destination.
TEST_F(GraphicsTest, CopiesTakeTheSourcesUvClippingRectangle) {
    using namespace BV::Diorel;
    // Eight by eight texels, each quarter of one colour; the rectangle keeps the first.
    std::array<std::uint32_t, 64> quarters{};
    // Integer division by 4 picks the quarter: y = 5, x = 2 gives 1 * 2 + 0 = 2, blue.
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x)
            quarters[y * 8 + x] = QUADRANTS[(y / 4) * 2 + x / 4];
    // Half of eight texels is four, so the rectangle keeps texels 0 to 3 each way, the red
    // quarter.
    auto clipped = std::make_shared<ClippedProvider>(texture(Format::RGBA8, 8, quarters.data()),
                                                     glm::vec4(0.0f, 0.0f, 0.5f, 0.5f));
    const std::array<std::uint32_t, 16> zeros{};
    auto to = wrap(texture(Format::RGBA8, 4, zeros.data()));
    graphics->copyTexture(std::make_shared<Primitives::Texture>(scene.get(), clipped), to);
    auto image = graphics->read(to, false);
    ASSERT_TRUE(image);
    // Four kept texels map one to one onto four pixels: x = 3 samples 0.875 * 0.5 = 0.4375, the
    // centre of texel 3. Every pixel must therefore be pure red, and any colour from a
    // neighbouring quarter means the rectangle was ignored.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel(*image, x, y), QUADRANTS[0]) << x << ", " << y;
}

TEST_F(GraphicsTest, NonByteTexturesAreRefused) {
    const std::array<float, 4> texel{};
    // One texel of four floats is enough, as the format is refused before any image is made.
    auto floats = texture(Format::RGBA32F, 1, texel.data());
    EXPECT_EQ(BV_THROWN_MESSAGE(graphics->read(*floats, 1, 1, glm::mat3(1.0f), false)),
              "[GLGraphics::read] texture can't use non byte data type.");
}

TEST_F(GraphicsTest, AsynchronousReadsRegisterForFramesWhileOutstanding) {
    auto source = texture(Format::RGBA8, 2, QUADRANTS.data());
    // An empty callback is refused up front, and the next check shows that the refusal leaves no
    // registration behind.
    EXPECT_EQ(BV_THROWN_MESSAGE(graphics->readAsync(*source, 2, 2, glm::mat3(1.0f), false, {})),
              "[GLGraphics::readAsync] callback is empty.");
    EXPECT_FALSE(graphics->isRegisteredForSceneEvents());
    std::vector<std::shared_ptr<BV::ImageObjC>> images;
    // The callbacks hold images by reference, so the vector has to outlive the pending reads; both
    // are finished below while it is still in scope.
    for (int i = 0; i < 2; ++i)
        graphics->readAsync(*source, 2, 2, glm::mat3(1.0f), false,
                            [&images](std::shared_ptr<BV::ImageObjC> image) { images.push_back(std::move(image)); });
    EXPECT_TRUE(graphics->isRegisteredForSceneEvents());
    EXPECT_EQ(graphics->getPendingReads(), 2u);
    // Runs the outstanding callbacks before returning, so both images can be checked at once. With
    // nothing left pending, the object also gives up its scene registration.
    graphics->forceFinishReading();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(pixel(*images[0], 0, 1), QUADRANTS[0]);
    EXPECT_EQ(graphics->getPendingReads(), 0u);
    EXPECT_FALSE(graphics->isRegisteredForSceneEvents());
    // From here on even a valid request with a callback is refused.
    graphics->turnOff();
    EXPECT_EQ(BV_THROWN_MESSAGE(
                  graphics->readAsync(*source, 2, 2, glm::mat3(1.0f), false, [](std::shared_ptr<BV::ImageObjC>) {})),
              "[GLGraphics::readAsync] calling readAsync after turnOff.");
}

TEST_F(GraphicsTest, CapabilitiesAnswerForTheContextMade) {
    // A desktop context has no ES version: its instancing extensions answer.
    const auto& profile = render->getShaderProfile();
    // The order matters: version 3000 or above answers 1 whatever the extensions are, either
    // extension alone answers 2, and neither gives 0.
    const std::int32_t instanced = render->getGLESVersion() >= 3000                       ? 1
                                   : profile.drawInstancedARB || profile.drawInstancedEXT ? 2
                                                                                          : 0;
    EXPECT_EQ(graphics->isDrawInstancedSupported(), instanced);
    EXPECT_NE(instanced, 0) << "the context draws instanced";
    GLint floats = 0;
    glGetIntegerv(GL_MAX_VARYING_FLOATS, &floats);
    // The limit is counted in groups of four floats: 64 varying floats would allow 16 points.
    EXPECT_EQ(graphics->getMaxLiquifyPointsHardwareLimit(), floats / 4);
    EXPECT_TRUE(graphics->isDepthStencilTextureSupported());
    // Asking twice must give the same uploader, so the resolver does not make a new one for each
    // call.
    EXPECT_EQ(resolver->getImageToTextureUploader(), resolver->getImageToTextureUploader());
}

}  // namespace
