// The renderer core over a hand-made flat scene: which visuals become units of
// a camera, in which order, the pass table of a frame, and the frame loop.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/IRenderChainEntity.h"
#include "Src/Diorel/Graphics/INativeShader.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/ShaderAcquireArgs.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using BV::Diorel::Primitives::BlendMode;
using BV::Diorel::Primitives::BlendState;

// The core with every back-end primitive recorded or answered plainly.
class RecordingRenderer : public ForwardRenderer {
public:
    void render(BV::Diorel::Resources::RenderObjectProvider*, FlatPassId, const glm::mat4&) override {}
    std::int32_t getTextureOrigin() const override { return 1; }
    void blit(const std::shared_ptr<BV::Graphics::INativeTexture>&, std::uint32_t,
              const std::shared_ptr<BV::Graphics::INativeTexture>&, std::uint32_t) override {}
    int getMaxSamplesSupported() const override { return 1; }
    bool canGenerateMipmap(int, int, BV::Graphics::INativeTexture::Format) const override { return false; }
    void renderVisual(FlatVisualId visual, FlatPassId pass) override { draws.emplace_back(visual.value, pass.value); }
    bool getAllowAntialiasing(const Chain&) const override { return false; }
    bool getAllowFXAA() const override { return false; }
    bool isHardwareSupported(BV::Diorel::Primitives::WrapMode, bool) const override { return true; }
    bool isShaderBound() const override { return false; }
    void drawFullScreenQuad(std::span<const ScreenTextureEffect::ColorDescriptor>) override {}
    // The base runs first, so an entry in the log means its part of the step finished without
    // throwing.
    void beginFrame() override {
        ForwardRenderer::beginFrame();
        log.push_back("beginFrame");
    }
    void endFrame() override {
        ForwardRenderer::endFrame();
        log.push_back("endFrame");
    }

    std::vector<std::pair<std::uint16_t, std::uint16_t>> draws;
    std::vector<std::string> log;
};

// GoogleTest builds a new fixture for each test, so ids start from zero and the renderer carries
// nothing over between tests.
class FrameTest : public ::testing::Test {
protected:
    // Visual i on `layer`, at depth `z` in front of the camera, drawn with `blend`.
    void addVisual(std::uint32_t layer, float z, BlendMode blend, std::int32_t renderOrder = 0) {
        // Each call adds one pass and one visual, so in a scene built only with this helper a
        // visual and its pass share the same index, and visuals are numbered in call order.
        FlatPass pass;
        pass.blendState = BlendState::getPredefinedBlendState(blend);
        pass.passCount = 1;
        pass.flags = FlatPass::DepthTest | FlatPass::DepthWrite;
        src.passes.push_back(pass);
        FlatVisualSrc visual;
        // A kind that draws no mesh of its own, so nothing is culled.
        visual.handlerType = VisualHandlerType::BillboardVisual;
        // The layer is a bit mask: a visual on 3 is seen both by a camera on layer 1 and by one on
        // layer 2.
        visual.renderLayer = layer;
        visual.renderOrder = renderOrder;
        visual.worldCenter = glm::vec3(0.0f, 0.0f, -z);
        visual.passIds = {FlatPassId(src.passes.size() - 1)};
        src.visuals.push_back(visual);
    }
    // Adds a camera together with the chain entity that refers to it. As both lists grow by one,
    // entity n stands for camera n, and unitVisuals() can be given camera numbers.
    void addCamera(std::uint32_t layer) {
        FlatCameraSrc camera;
        camera.flags = FlatCameraSrc::EnabledInHierarchy;
        camera.renderLayer = layer;
        camera.config.near = 0.1f;
        camera.config.far = 100.0f;
        camera.colorTargets.resize(1);
        src.cameras.push_back(camera);
        FlatChainEntity entity;
        entity.flags = 1;
        // Taken after the push, so the last index is the camera just added.
        entity.cameraId = FlatCameraId(src.cameras.size() - 1);
        src.chainEntities.push_back(entity);
    }
    // Prepares the units of a chain made of the given entities and returns their visual ids in
    // order, without drawing. It can be called repeatedly on one scene, because ending the render
    // gives the captured data back to src.
    std::vector<std::uint16_t> unitVisuals(std::initializer_list<std::uint16_t> entities) {
        ForwardRenderer::Chain chain;
        for (auto e : entities)
            chain.entities.emplace_back(e);
        renderer.beginRenderWithScene(args());
        renderer.prepareRenderUnits(chain);
        // The ids are copied out before the render ends, so the result does not depend on what the
        // renderer keeps afterwards.
        std::vector<std::uint16_t> visuals;
        for (const auto& unit : renderer.getChainState().units)
            visuals.push_back(unit.visualId.value);
        renderer.endRenderWithScene(args());
        return visuals;
    }
    // Builds a new argument object per call. The begin and end calls therefore get different
    // objects that agree on the source pointer, which refers to the fixture's own scene.
    SceneRenderArgs args() {
        SceneRenderArgs a;
        a.source = &src;
        return a;
    }

    FlatSceneSrc src;
    RecordingRenderer renderer;
};

TEST_F(FrameTest, ACamerasUnitsAreItsLayersVisualsInDrawOrder) {
    addVisual(1, 5.0f, BlendMode::Normal);      // 0 transparent, middle
    addVisual(2, 1.0f, BlendMode::Disabled);    // 1 another layer
    addVisual(1, 9.0f, BlendMode::Normal);      // 2 transparent, far
    addVisual(3, 2.0f, BlendMode::Disabled);    // 3 opaque, shares layer 1
    addVisual(1, 1.0f, BlendMode::AlphaTest);   // 4 opaque
    addVisual(1, 0.5f, BlendMode::Normal, -1);  // 5 earlier render order
    addCamera(1);
    addCamera(2);
    // Visual 5 comes first because render order -1 outranks everything else, even though it is
    // transparent. Within order 0 the opaque 3 and 4 precede the transparent ones, which go from
    // far to near: 2 at depth 9, then 0 at depth 5. Visual 1 is missing because layer 2 shares no
    // bit with this camera. Naming the entities as {1, 0} then puts the second camera's units
    // first, and visual 3 appears once for each camera.
    EXPECT_EQ(unitVisuals({0}), (std::vector<std::uint16_t>{5, 3, 4, 2, 0}));
    // The chain's list is each camera's sorted units, camera after camera.
    EXPECT_EQ(unitVisuals({1, 0}), (std::vector<std::uint16_t>{1, 3, 5, 3, 4, 2, 0}));
}

TEST_F(FrameTest, AVisualWithoutPassesGetsOnePasslessUnit) {
    addVisual(1, 1.0f, BlendMode::Disabled);
    // Two empty ids replace the real pass. They must yield neither two units nor none, but a
    // single unit whose pass id is empty.
    src.visuals[0].passIds = {FlatPassId{}, FlatPassId{}};
    addCamera(1);
    renderer.beginRenderWithScene(args());
    ForwardRenderer::Chain chain;
    chain.entities = {FlatChainEntityId(0)};
    renderer.prepareRenderUnits(chain);
    ASSERT_EQ(renderer.getChainState().units.size(), 1u);
    EXPECT_TRUE(renderer.getChainState().units[0].passId.isNone());
    renderer.endRenderWithScene(args());
}

// Follows the pass table through a frame. An entry maps a pass id to its storage: a plain number
// is an index into the captured passes, and one with the 0x8000 bit set is an index into the
// passes made during the frame.
TEST_F(FrameTest, MaterialsFlattenedDuringTheFrameGetMarkedIdsOnce) {
    addVisual(1, 1.0f, BlendMode::Disabled);
    renderer.beginRenderWithScene(args());
    FlatContent& content = renderer.getFlatContent();
    BV::Diorel::Primitives::Material material(nullptr);
    EXPECT_TRUE(content.findOrAddMaterialPasses(material).isNone());  // no passes yet
    // Both passes are created before the material is flattened, so they are added as one run and
    // the returned id names the first of them.
    const FlatPassId first = [&] {
        material.createPass("effects/a.glsl", true);
        material.createPass("effects/b.glsl", true);
        return content.findOrAddMaterialPasses(material);
    }();
    EXPECT_EQ(first.value, 1u);  // after the one captured pass
    // Asking again returns the id already given; the table checked next would otherwise have grown
    // by two more entries.
    EXPECT_EQ(content.findOrAddMaterialPasses(material), first);
    // Id 0 is the captured pass, and ids 1 and 2 lead to the frame's own passes 0 and 1.
    EXPECT_EQ(content.getTmp().passTable, (std::vector<std::uint16_t>{0, 0x8000, 0x8001}));
    // The first pass of a run carries the length of the run.
    EXPECT_EQ(content.getPass(first).passCount, 2u);

    // A writable copy of a captured pass leaves the capture alone.
    FlatPass& copy = content.getWritablePass(FlatPassId(0));
    copy.lineWidth = 7.0f;
    // The copy is the frame's third pass, hence 0x8002. Only the table entry is redirected, so id
    // 0 keeps its meaning for visuals that already name it and now resolves to the copy.
    EXPECT_EQ(content.getTmp().passTable[0], 0x8002);
    EXPECT_EQ(content.getPass(FlatPassId(0)).lineWidth, 7.0f);
    EXPECT_EQ(content.getSrc().passes[0].lineWidth, 1.0f);
    // The table has three entries, so id 9 is out of range and must throw.
    EXPECT_THROW(content.getPass(FlatPassId(9)), BV::Exception);
    renderer.endRenderWithScene(args());
    // The table lives for one frame, so pass ids obtained during it must not be kept past this
    // call.
    EXPECT_TRUE(content.getTmp().passTable.empty());
}

TEST_F(FrameTest, RenderTargetBracketsStayBalanced) {
    RenderTargetDescriptor descriptor;
    renderer.beginRenderTarget(descriptor);
    // A refused begin leaves the nesting as it was: one end closes it.
    EXPECT_THROW(renderer.beginRenderTarget(descriptor), BV::Exception);
    // If the refused begin had been counted, this end would close only the inner level and the
    // next one would succeed instead of throwing.
    renderer.endRenderTarget(StoreAction::Store, StoreAction::Store);
    EXPECT_THROW(renderer.endRenderTarget(StoreAction::Store, StoreAction::Store), BV::Exception);
    EXPECT_FALSE(renderer.isRenderTargetActive());
}

TEST_F(FrameTest, AFrameWithoutChainsStillRunsItsLoopAndGivesTheCopyBack) {
    addVisual(1, 1.0f, BlendMode::Disabled);
    // The scene has a visual but no chain entity, so nothing is walked between the begin and end
    // of the frame.
    renderer.renderScene(args());
    EXPECT_EQ(renderer.log, (std::vector<std::string>{"beginFrame", "endFrame"}));
    EXPECT_EQ(src.visuals.size(), 1u);  // moved back after the frame
}

// A chain member that notes when the renderer reaches it.
struct NotingEntity : IRenderChainEntity {
    // The log is held by reference and must outlive the entity. Sharing one log among several
    // entities is what records the order between them.
    NotingEntity(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void onRenderChain(IRenderer* renderer) override {
        log.push_back(name);
        seen = renderer;
    }
    IRenderer* seen = nullptr;
    std::int32_t getRenderOrder() const override { return 0; }
    void setRenderOrder(std::int32_t) override {}
    std::vector<std::string>& log;
    std::string name;
};

TEST_F(FrameTest, AFrameOfChosenEntitiesRendersThoseTheCopyHoldsInTheGivenOrder) {
    std::vector<std::string> reached;
    NotingEntity a(reached, "a"), b(reached, "b"), c(reached, "c"), stranger(reached, "stranger");
    // Only a, b and c get a record in the scene; stranger is left out on purpose.
    for (NotingEntity* entity : {&a, &b, &c}) {
        FlatChainEntity record;
        record.entity = entity;
        src.chainEntities.push_back(record);
    }
    // The scene order is a, b, c. Choosing c, stranger, a must give "c", "a": the request sets the
    // order, an entity without a record is passed over, and b is not reached because it was not
    // chosen.
    const std::vector<IRenderChainEntity*> chosen{&c, &stranger, &a};
    renderer.renderScene(args(), std::span<IRenderChainEntity* const>(chosen));
    EXPECT_EQ(reached, (std::vector<std::string>{"c", "a"}));
    EXPECT_EQ(a.seen, &renderer) << "the chain hook is handed the renderer that walks the chain";
    EXPECT_EQ(renderer.log, (std::vector<std::string>{"beginFrame", "endFrame"}));
    EXPECT_EQ(src.chainEntities.size(), 3u);  // the copy came back
    // Entities of a derived kind (the scene's cameras) take the same way.
    reached.clear();
    // A span of derived pointers does not convert to a span of base pointers, so this call checks
    // that renderScene accepts the derived element type directly.
    const std::vector<NotingEntity*> cameras{&b};
    renderer.renderScene(args(), std::span<NotingEntity* const>(cameras));
    EXPECT_EQ(reached, (std::vector<std::string>{"b"}));
}

TEST_F(FrameTest, CamerasThatCannotProjectAreNotRendered) {
    FlatCameraSrc camera;
    camera.flags = FlatCameraSrc::EnabledInHierarchy;
    camera.config.near = 1.0f;
    camera.config.far = 100.0f;
    // The unchanged camera has to pass first; otherwise the rejections below could come from a bad
    // default rather than from the change under test.
    EXPECT_TRUE(renderer.shouldRenderCamera(camera));
    // Each change breaks one condition: no depth between near and far, no field of view, an aspect
    // that is positive but too small, a near plane too close, and a camera that is not enabled.
    for (auto change : std::vector<std::function<void(FlatCameraSrc&)>>{
             [](auto& c) { c.config.far = c.config.near; }, [](auto& c) { c.config.fov = 0.0f; },
             [](auto& c) { c.config.aspect = 0.001f; }, [](auto& c) { c.config.near = 0.01f; },
             [](auto& c) { c.flags = 0; }}) {
        // Every change starts from a fresh copy, so rejections cannot add up.
        FlatCameraSrc changed = camera;
        change(changed);
        EXPECT_FALSE(renderer.shouldRenderCamera(changed));
    }
}

TEST_F(FrameTest, PrimitiveCountsOfEveryTopologyNeverWrap) {
    using BV::Diorel::Primitives::Topology;
    // Each row holds a topology, an index count and the expected primitives. Incomplete primitives
    // are dropped: 7 indices make 2 triangles and 5 make 2 lines. A strip of 5 gives 5 - 2 = 3
    // triangles, but for 1 index the same unsigned subtraction would wrap to a huge count, so too
    // few indices must give 0.
    const std::vector<std::tuple<Topology, std::uint32_t, std::uint32_t>> cases = {
        {Topology::Triangles, 7, 2},   {Topology::TriangleStrip, 5, 3}, {Topology::TriangleStrip, 1, 0},
        {Topology::TriangleFan, 0, 0}, {Topology::Points, 4, 4},        {Topology::Lines, 5, 2},
        {Topology::LineStrip, 0, 0},   {Topology::LineStrip, 3, 2},
    };
    for (const auto& [topology, indices, primitives] : cases)
        EXPECT_EQ(renderer.calculatePrimitiveCount(topology, indices), primitives)
            << static_cast<int>(topology) << " " << indices;
    // A value that is no known topology must throw rather than return some count.
    EXPECT_THROW(renderer.calculatePrimitiveCount(static_cast<Topology>(9), 3), BV::Exception);
}

TEST_F(FrameTest, PresentingAnAttachmentPastTheColourCountFails) {
    FrameBufferAttachments attachments;
    // The lambda turns the exception into its text so that the exact message can be compared. If
    // nothing is thrown it returns an empty string, which fails the comparison.
    EXPECT_EQ(
        [&] {
            try {
                // The explicit std::size_t selects the overload taking an index. With no
                // attachments set, even index 0 is past the end.
                attachments.swap(std::size_t{0});
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        }(),
        "[FrameBufferAttachments] swap - color attachment index out of range");
    attachments.swap(SwapOptions::ColorAndDepth);  // nothing to present
}

// A back end whose capability for hardware alpha to coverage is given, and whose shader
// library remembers the stipple switch of every key it compiles.
class StippleResolver final : public BV::Diorel::Resolver {
public:
    // Hardware alpha to coverage is the one capability that varies; the others stay fixed so that
    // they cannot explain a difference between cases.
    explicit StippleResolver(bool hardwareAlphaToCoverage)
        : caps_("/", {"/"}, "glsl", false, false, hardwareAlphaToCoverage, 4, true, true, 4096) {}
    BV::Graphics::INativeTexture* createPlatformTexture(const std::shared_ptr<BV::TextureBase>&,
                                                        BV::Graphics::INativeTexture::Format) const override {
        return nullptr;
    }
    BV::Graphics::INativeTexture* createPlatformTexture(const TextureCreationDescriptor&) const override {
        return nullptr;
    }
    RenderObject* createMeshRenderObject() const override { return nullptr; }
    INativeBuffer* createPlatformBuffer(NativeBufferType) const override { return nullptr; }
    const ResolverCaps& getCaps() const override { return caps_; }
    std::shared_ptr<INativeShaderLibrary> createPlatformShaderLibrary(
        const std::shared_ptr<const std::string>&) const override {
        return std::make_shared<Library>(stipples);
    }
    // Held by shared pointer so that a library can append to it although it is created in a const
    // method, and so that the list lives as long as any library using it.
    std::shared_ptr<std::vector<bool>> stipples = std::make_shared<std::vector<bool>>();

private:
    struct Library final : INativeShaderLibrary {
        explicit Library(std::shared_ptr<std::vector<bool>> seen) : seen(std::move(seen)) {}
        std::shared_ptr<INativeShader> createShader(const BV::Diorel::Resources::ShaderAcquireArgs& key) override {
            seen->push_back(key.enableStippleTest);
            // A bare shader object is enough, as the test looks at the key and not at the shader.
            return std::make_shared<INativeShader>();
        }
        std::shared_ptr<std::vector<bool>> seen;
    };
    ResolverCaps caps_;
};

// A colour target of a given sample count.
struct SampledTexture final : BV::Graphics::INativeTexture {
    explicit SampledTexture(unsigned samples) : samples(samples) {}
    int getResourceType() const override { return 2; }
    int getTextureType() const override { return 0; }
    unsigned getWidth() const override { return 4; }
    unsigned getHeight() const override { return 4; }
    unsigned getDepth() const override { return 1; }
    unsigned getMipmapCount() const override { return 1; }
    unsigned getArraySize() const override { return 1; }
    Format getFormat() const override { return Format::RGBA8; }
    unsigned getSamples() const override { return samples; }
    MipmapMode getMipmapMode() const override { return MipmapMode::None; }
    void update(const void*, unsigned) override {}
    void update(unsigned, unsigned, unsigned, unsigned, unsigned, unsigned, const void*, unsigned) override {}
    void invalidateMipmaps() override {}
    unsigned samples;
};

// Alpha to coverage falls back to the stipple pattern on a single-sampled target, and on a
// multisampled one when the back end cannot do it in hardware; other modes never stipple.
TEST_F(FrameTest, AlphaToCoverageStipplesWhereTheHardwareCannotCover) {
    struct Case {
        BlendMode blend;
        unsigned samples;
        bool hardware;
        bool stipple;
    };
    // The last two rows use settings under which alpha to coverage would stipple, a single sample
    // or no hardware support, so there the blend mode alone must keep the switch off.
    const Case cases[] = {
        {BlendMode::AlphaToCoverage, 1, true, true},  {BlendMode::AlphaToCoverage, 4, true, false},
        {BlendMode::AlphaToCoverage, 4, false, true}, {BlendMode::AlphaToCoverage, 1, false, true},
        {BlendMode::Normal, 1, false, false},         {BlendMode::AlphaTest, 4, false, false},
    };
    for (const Case& c : cases) {
        // A new resolver per case starts with an empty list, so the single entry checked below
        // belongs to this case.
        auto resolver = std::make_shared<StippleResolver>(c.hardware);
        BV::Diorel::Infrastructure::SharedResources resources(resolver);
        // The session needs a name: a temporary would end with its own statement, before the
        // shader is prepared. Declared after the resources, it is also destroyed before them.
        BV::Diorel::Infrastructure::SharedResources::Session session(resources);
        BV::Diorel::Testing::InlineShaderProvider shader(nullptr, "void main() {}");
        FlatSceneSrc scene;
        FlatPass pass;
        pass.blendState = BlendState::getPredefinedBlendState(c.blend);
        pass.passCount = 1;
        // The pass keeps a plain pointer, so the provider must outlive the scene; it is declared
        // first for that reason.
        pass.shaderProvider = &shader;
        scene.passes.push_back(pass);
        SceneRenderArgs frame;
        frame.source = &scene;
        renderer.beginRenderWithScene(frame);
        RenderTargetDescriptor target;
        target.colorAttachments[0] = {std::make_shared<SampledTexture>(c.samples), 0};
        target.colorAttachmentCount = 1;
        // The target has to be active before the shader is prepared, because its sample count
        // takes part in choosing the stipple switch.
        renderer.beginRenderTarget(target);
        renderer.prepareShader(FlatPassId(0), BV::Diorel::Primitives::RenderingSpace::ObjectSpace,
                               BlendShapesMode::None, 0, false, ShadowMode::None, 1);
        renderer.endRenderTarget(StoreAction::Store, StoreAction::DontCare);
        renderer.endRenderWithScene(frame);
        // Exactly one shader must have been requested. This is an ASSERT because front() on an
        // empty list would be undefined behaviour.
        ASSERT_EQ(resolver->stipples->size(), 1u) << static_cast<int>(c.blend) << " " << c.samples;
        EXPECT_EQ(resolver->stipples->front(), c.stipple)
            << static_cast<int>(c.blend) << " " << c.samples << " " << c.hardware;
    }
}

}  // namespace
