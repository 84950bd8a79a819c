// Cameras that own their targets, with depth-stencil targets: one camera's depth becomes
// the starting depth of the next, and a provider's settings survive the scene file and
// the script API.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Visuals/CameraRenderTargets.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/DepthStencilRenderTargetProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <optional>
#include <vector>

namespace {

using namespace BV::Diorel;
using Resources::DepthStencilRenderTargetProvider;
using Pixel = std::array<int, 4>;

// Renders quads through cameras that own colour and depth-stencil targets, then reads back pixels,
// sizes and projection terms. addCamera() makes a camera with its pair of targets, addQuad() puts
// a depth-tested quad on a layer, and frame() captures and draws the scene. A camera and its quads
// are matched by layer, and render order decides which camera's depth is ready for another to use.
// The later tests draw nothing: they check the depth provider from C++ and from scripts, and pass
// both kinds of provider through the binary serializer.
constexpr unsigned WIDTH = 32;
constexpr unsigned HEIGHT = 16;
constexpr float ASPECT = static_cast<float>(WIDTH) / HEIGHT;

class DepthTargetRenderTest : public BV::Testing::GLBackendTest {
protected:
    // Sets no output and no camera, unlike a single-camera fixture: with the
    // render-target-in-camera strategy each test adds its own cameras and names the output when it
    // calls frame().
    void SetUp() override {
        GLBackendTest::SetUp();
        if (IsSkipped())
            return;
        scene = Testing::makeScene();
        scene->getSceneConfig()->setRenderTargetStrategy(
            Infrastructure::SceneConfig::RenderTargetStrategy::RenderTargetInCamera);
        renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources->getRenderer());
        ASSERT_NE(renderer, nullptr);
        shader = std::make_shared<Testing::InlineShaderProvider>(scene.get(), Testing::FLAT_COLOR_SHADER);
    }
    // The capture and the flat scene were built from the scene, so they go before it, and the
    // scene goes before the base class tears down the back end.
    void TearDown() override {
        capture.reset();
        flat.reset();
        scene.reset();
        GLBackendTest::TearDown();
    }

    // Shared pointers, so a test can read the targets after the frame and a copy of a pair names
    // the same two providers.
    struct Pair {
        std::shared_ptr<Resources::RenderTargetProvider> color;
        std::shared_ptr<DepthStencilRenderTargetProvider> depth;
    };

    // A camera on `layer` drawing into its own colour and depth targets (or those of
    // `shared`), cleared to black unless it draws over what is there.
    Pair addCamera(std::uint32_t layer, std::int32_t order, float far, const Pair* shared = nullptr) {
        Pair pair = shared ? *shared
                           : Pair{std::make_shared<Resources::RenderTargetProvider>(scene.get()),
                                  std::make_shared<DepthStencilRenderTargetProvider>(scene.get())};
        pair.color->setResolution({WIDTH, HEIGHT});
        pair.depth->setResolution({WIDTH, HEIGHT});
        // Each camera gets new texture and depth-target objects even when `shared` is given, so
        // what two such cameras have in common is the providers behind them.
        auto camera = Testing::addOrthographicCamera(
            *scene, std::make_shared<Primitives::Texture>(scene.get(), pair.color), ASPECT, far);
        // The tests use layers 1, 2 and 4, and a quad shows up in the camera that was given its
        // layer. The render order makes a camera run before those that need its result.
        camera->setRenderLayer(Layer(layer));
        camera->setRenderOrder(order);
        camera->setClearColorOption(shared ? Components::ClearColorOption::None
                                           : Components::ClearColorOption::CustomColor);
        camera->setClearColor(glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
        auto depthTarget = Components::Camera::createDepthStencilRenderTarget();
        depthTarget->setTargetTexture(std::make_shared<Primitives::Texture>(scene.get(), pair.depth));
        camera->setDepthStencilRenderTarget(depthTarget);
        return pair;
    }

    // A depth-tested quad over the columns [left, right) of the output, `distance` in front of the camera.
    void addQuad(std::uint32_t layer, float left, float right, float distance, glm::vec4 color) {
        auto object = scene->addSceneObject("Quad");
        object->setLayer(layer);
        // A distance of 2 gives z = 8 and a distance of 8 gives z = 2, so a smaller distance means
        // a larger z, nearer to the camera.
        object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f - distance));
        auto mesh = Testing::pixelRectMesh({left, 0.0f, right, static_cast<float>(HEIGHT)}, WIDTH, HEIGHT);
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
        auto material = std::make_shared<Primitives::Material>(scene.get());
        Primitives::Pass* pass = material->createPass(shader);
        // Both settings matter: the write leaves depth for a later camera, and the test lets depth
        // that is already there reject this quad.
        pass->setDepthTest(true);
        pass->setDepthWrite(true);
        pass->setVec4Parameter(BV::PooledString("baseColor"), color);
        visual->addMaterial(material);
    }

    // Makes a new flat scene and capture for each call, so nothing captured for an earlier frame
    // carries over; the targets, held by the scene and the test, do.
    void frame(const std::shared_ptr<Resources::RenderTargetProvider>& output) {
        scene->setRenderOutput(std::make_shared<Primitives::Texture>(scene.get(), output));
        flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
        capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
        Testing::renderCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT});
    }

    Pixel pixelOf(Resources::RenderTargetProvider& provider, int x, int y) {
        auto* gl = dynamic_cast<Rendering::GLTexture*>(provider.getRenderTarget()->getNativeTexture().get());
        EXPECT_NE(gl, nullptr);
        // The zeros returned here have alpha 0 and so match none of the expected colours, whose
        // alpha is 255: a missing texture cannot pass for black.
        if (!gl)
            return {};
        const auto bytes = readTextureRGBA(gl->getTextureID(), x, y, 1, 1);
        return {bytes[0], bytes[1], bytes[2], bytes[3]};
    }

    std::unique_ptr<Scene> scene;
    Rendering::ForwardRenderer* renderer = nullptr;
    std::shared_ptr<Testing::InlineShaderProvider> shader;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
};

const Pixel BLACK{0, 0, 0, 255}, RED{255, 0, 0, 255}, GREEN{0, 255, 0, 255};

// Runs `fill` on a new serializer and returns what closing it produces. `fill` has to balance its
// own begin and end calls.
std::vector<char> recordBytes(const std::function<void(Serialization::BinarySerializer&)>& fill) {
    Serialization::BinarySerializer writer;
    fill(writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// Turns an exception into its message, so a test compares one string. A call that does not throw
// gives "no failure", which then appears in the mismatch.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

TEST_F(DepthTargetRenderTest, ADepthInputOccludesWhatLiesBehindIt) {
    // The first camera leaves a near quad's depth over the left half; the second draws a far
    // quad over everything, starting from that depth when its target takes it as input.
    struct Case {
        const char* name;
        bool withInput;
        float secondFar;  // another far plane: the depth is drawn with conversion, not copied
    };
    for (const Case& c : {Case{"copied", true, 20.0f}, Case{"converted", true, 30.0f}, Case{"without", false, 20.0f}}) {
        SCOPED_TRACE(c.name);
        const bool withInput = c.withInput;
        // Every case starts from an empty scene, so the cameras and quads of the case before take
        // no part. The shader is remade as well, because it was created for the scene being
        // replaced.
        scene = Testing::makeScene();
        scene->getSceneConfig()->setRenderTargetStrategy(
            Infrastructure::SceneConfig::RenderTargetStrategy::RenderTargetInCamera);
        shader = std::make_shared<Testing::InlineShaderProvider>(scene.get(), Testing::FLAT_COLOR_SHADER);
        Pair first = addCamera(1, 0, 20.0f);
        // Order 1 puts this camera after the first, whose depth has to be finished before it can
        // serve as a starting point.
        Pair second = addCamera(2, 1, c.secondFar);
        // At distance 2 this covers columns 0 to 15. The second camera's quad lies at distance 8
        // over the full width, so with the input it fails the depth test on the left and passes on
        // the right.
        addQuad(1, 0, WIDTH / 2, 2.0f, {1, 0, 0, 1});
        addQuad(2, 0, WIDTH, 8.0f, {0, 1, 0, 1});
        if (withInput)
            second.depth->setInputTexture(std::make_shared<Primitives::Texture>(scene.get(), first.depth));
        frame(second.color);
        EXPECT_EQ(pixelOf(*first.color, 4, HEIGHT / 2), RED);
        EXPECT_EQ(pixelOf(*first.color, WIDTH - 4, HEIGHT / 2), BLACK);
        // Column 4 is where the cases differ: with the input the far quad is rejected and the
        // black clear colour stays, without it nothing hides the green.
        EXPECT_EQ(pixelOf(*second.color, 4, HEIGHT / 2), withInput ? BLACK : GREEN);
        EXPECT_EQ(pixelOf(*second.color, WIDTH - 4, HEIGHT / 2), GREEN);
        // Confirms that the cases differ as intended: equal far planes give equal terms, and the
        // plane at 30 gives others, so that case really needs the conversion.
        EXPECT_EQ(second.depth->getProjectionTerms() == first.depth->getProjectionTerms(), c.secondFar == 20.0f);
        // Released before the next round replaces the scene they were built from.
        capture.reset();
        flat.reset();
    }
}

TEST_F(DepthTargetRenderTest, CamerasIntoTheSameTargetsShareAChainAndTheNextChainStillRenders) {
    // Cameras 1 and 2 draw into one pair of targets (one chain); camera 3 into its own.
    Pair shared = addCamera(1, 0, 20.0f);
    // The returned pair is dropped because it holds the same providers as `shared`. This camera
    // does not clear colour, so the red half drawn by the first must still be there afterwards.
    addCamera(2, 1, 20.0f, &shared);
    Pair own = addCamera(4, 2, 20.0f);
    // The two quads cover separate halves, so neither can hide the other and both colours must be
    // found in the shared target.
    addQuad(1, 0, WIDTH / 2, 2.0f, {1, 0, 0, 1});
    addQuad(2, WIDTH / 2, WIDTH, 2.0f, {0, 1, 0, 1});
    addQuad(4, 0, WIDTH, 2.0f, {0, 0, 1, 1});
    // The second round draws into targets that already hold the first round's picture, and must
    // give the same result.
    for (int frameIndex = 0; frameIndex < 2; ++frameIndex) {
        SCOPED_TRACE(frameIndex);
        // The scene's output is the third camera's target, so the shared pair has to be drawn
        // although it is not the output.
        frame(own.color);
        EXPECT_EQ(pixelOf(*shared.color, 4, HEIGHT / 2), RED);
        EXPECT_EQ(pixelOf(*shared.color, WIDTH - 4, HEIGHT / 2), GREEN) << "the second camera draws over the first";
        EXPECT_EQ(pixelOf(*own.color, 4, HEIGHT / 2), (Pixel{0, 0, 255, 255}));
        capture.reset();
        flat.reset();
    }
}

TEST_F(DepthTargetRenderTest, ADepthOnlyCameraRendersItsDepth) {
    // No usable colour target (an empty one): the camera still gets a chain and leaves a
    // depth texture behind.
    auto depth = std::make_shared<DepthStencilRenderTargetProvider>(scene.get());
    // No size is set on this provider, so the 32 x 16 expected below has to come from rendering.
    depth->setOutputResolution(DepthStencilRenderTargetProvider::OutputResolution::Camera);
    // A second, ordinary camera on another layer gives the scene a usable output.
    Pair output = addCamera(2, 1, 20.0f);
    auto object = scene->addSceneObject("DepthCamera");
    auto camera = std::make_shared<Components::Camera>();
    object->addComponent(camera);
    camera->setRenderLayer(Layer(1));
    // Never given a resolution, so it has no size to draw into. addCamera() would set one, which
    // is why this camera is put together by hand.
    auto empty = std::make_shared<Resources::RenderTargetProvider>(scene.get());
    camera->setRenderTarget(std::make_shared<Primitives::Texture>(scene.get(), empty));
    auto target = Components::Camera::createDepthStencilRenderTarget();
    target->setTargetTexture(std::make_shared<Primitives::Texture>(scene.get(), depth));
    camera->setDepthStencilRenderTarget(target);
    addQuad(1, 0, WIDTH, 2.0f, {1, 0, 0, 1});
    frame(output.color);
    EXPECT_EQ(depth->getResolution(), (BV::Size<unsigned>{WIDTH, HEIGHT})) << "follows the camera input";
    // A new provider reports Idle, so Loaded shows that the camera's draw reached it.
    EXPECT_EQ(depth->getLoadStatus(), Resources::LoadStatus::Loaded);
}

// A pass sampling a depth target gets the terms of the projection its depth was drawn with
// beside it; a colour texture gets (0, 0).
TEST_F(DepthTargetRenderTest, APassSamplingADepthTargetReadsItsProjectionTerms) {
    // Paints green when the terms are within 1e-4 of `expected` and red otherwise, so one pixel
    // tells the outcome. `unset` is given no value and a GLSL uniform starts at 0, so the texture
    // sample adds nothing to the difference.
    static constexpr const char* TERMS_SHADER =
        "#version 120\n"
        "#ifdef VERTEX_SHADER\n"
        "attribute vec4 position;\n"
        "uniform mat4 vl_ModelViewProjectionMatrix;\n"
        "void main() { gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
        "#endif\n"
        "#ifdef FRAGMENT_SHADER\n"
        "uniform sampler2D depthTex;\n"
        "uniform vec2 depthTexProjectionMatrixTerms;\n"
        "uniform vec2 expected;\n"
        "uniform float unset;  // keeps the sampler in the program\n"
        "void main() {\n"
        "  vec2 d = abs(depthTexProjectionMatrixTerms - expected) + unset * texture2D(depthTex, vec2(0.5)).rg;\n"
        "  gl_FragColor = d.x + d.y < 1e-4 ? vec4(0.0, 1.0, 0.0, 1.0) : vec4(1.0, 0.0, 0.0, 1.0); }\n"
        "#endif\n";
    const Pair first = addCamera(1, 0, 20.0f);
    addQuad(1, 0, WIDTH, 2.0f, {1, 1, 1, 1});
    const Pair second = addCamera(2, 1, 20.0f);
    // Pairs a texture with the pass that samples it. The pass pointer is not owned: it comes from
    // the material, which the visual keeps, and is used again after the first frame.
    struct Reader {
        const char* name;
        std::shared_ptr<Resources::TextureProvider> texture;
        Primitives::Pass* pass = nullptr;
    };
    Reader readers[] = {{"depth target", first.depth}, {"colour target", first.color}};
    // Moves by 16 columns per reader: the depth reader fills columns 0 to 15, the colour reader 16
    // to 31.
    float left = 0;
    for (Reader& reader : readers) {
        auto object = scene->addSceneObject("Reader");
        object->setLayer(2);
        object->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 5.0f));
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(
            scene.get(), Testing::pixelRectMesh({left, 0.0f, left + WIDTH / 2, float(HEIGHT)}, WIDTH, HEIGHT)));
        left += WIDTH / 2;
        auto material = std::make_shared<Primitives::Material>(scene.get());
        reader.pass = material->createPass(std::make_shared<Testing::InlineShaderProvider>(scene.get(), TERMS_SHADER));
        reader.pass->setTexture(BV::PooledString("depthTex"),
                                std::make_shared<Primitives::Texture>(scene.get(), reader.texture),
                                Primitives::Sampler::NearestClamp(), Primitives::DataType::Texture2D);
        visual->addMaterial(material);
    }
    // Drawn to obtain the terms, which come from the projection the first camera used; the pixels
    // of this frame are not looked at.
    frame(second.color);
    const glm::vec2 terms = first.depth->getProjectionTerms();
    // With zero terms both readers would expect the same value, and the test could not tell a
    // depth target from a colour one.
    ASSERT_NE(terms, glm::vec2(0.0f)) << "the first camera's projection";
    readers[0].pass->setVec2Parameter(BV::PooledString("expected"), terms);
    readers[1].pass->setVec2Parameter(BV::PooledString("expected"), glm::vec2(0.0f));
    // Draws again now that the expected values are set. The samples at columns 8 and 24 are the
    // middles of the two halves.
    frame(second.color);
    EXPECT_EQ(pixelOf(*second.color, WIDTH / 4, HEIGHT / 2), GREEN) << readers[0].name;
    EXPECT_EQ(pixelOf(*second.color, 3 * WIDTH / 4, HEIGHT / 2), GREEN) << readers[1].name;
}

TEST_F(DepthTargetRenderTest, ProviderDefaultsSizesAndScriptMembers) {
    DepthStencilRenderTargetProvider provider(scene.get());
    EXPECT_EQ(provider.getTextureFormat(), BV::Graphics::INativeTexture::Format::Depth24Stencil8);
    EXPECT_EQ(provider.getOutputResolution(), DepthStencilRenderTargetProvider::OutputResolution::Custom);
    EXPECT_EQ(provider.getResolution(), (BV::Size<unsigned>{0, 0}));
    EXPECT_EQ(provider.getClearDepth(), 1.0f);
    EXPECT_EQ(provider.getLoadStatus(), Resources::LoadStatus::Idle);
    // The render target exists from the start, as the next check shows, but it is not handed out
    // as a texture before something was drawn.
    EXPECT_EQ(provider.acquireInternal(), nullptr) << "made, but nothing rendered yet";
    ASSERT_NE(provider.getRenderTarget(), nullptr);
    EXPECT_EQ(provider.getRenderTarget()->getTextureFormat(), BV::Graphics::INativeTexture::Format::Depth24Stencil8);

    const unsigned max = static_cast<unsigned>(resolver->getCaps().maxTextureSize);
    // In each call one side is wrong, so the message has to name that side. Zero is refused here
    // although a new provider starts at 0 x 0.
    EXPECT_EQ(BV_THROWN_MESSAGE(provider.setResolution({max + 1, 4})), "Wrong camera texture width.");
    EXPECT_EQ(BV_THROWN_MESSAGE(provider.setResolution({4, 0})), "Wrong camera texture height.");
    // 640.7 would round to 641, so 640 shows that the fraction is dropped. The existing render
    // target has to take the new size as well.
    provider.setResolutionScriptBinding({640.7f, 480.2f});
    EXPECT_EQ(provider.getResolution(), (BV::Size<unsigned>{640, 480}));
    EXPECT_EQ(provider.getRenderTarget()->getResolution(0), (BV::Size<unsigned>{640, 480}));

    // The script view, at the level the class is bound at.
    auto lensScene = Testing::makeScene(25);
    // The lambda refers to `lensScene` itself, which lives until the end of the test, so the
    // provider is created for the scene whose scripts call it.
    lensScene->getScriptManager()->getBinder().addNativeFunction(
        "makeDepthProvider",
        [&lensScene] { return std::make_shared<DepthStencilRenderTargetProvider>(lensScene.get()); },
        Infrastructure::VisibilityLevel::INTERNAL);
    const auto eval = [&](const std::string& source) { return Testing::evalScript(*lensScene, source); };
    EXPECT_EQ(eval("typeof scene.createDepthStencilRenderTargetTexture()"), "object");
    // Assigns `p` without declaring it, so it stays a global of this scene's scripts. The
    // evaluations below use it and have to come after this one.
    EXPECT_EQ(eval("(p = makeDepthProvider(), p.isOfType('Provider.DepthStencilRenderTargetProvider') + ',' + "
                   "p.isOfType('TextureProvider'))"),
              "true,true");
    EXPECT_EQ(eval("(p.resolution = new vec2(64.9, 32.1), p.resolution.x + 'x' + p.resolution.y)"), "64x32");
    // A script failure comes back as text starting with "ERROR: ", not as a C++ exception, so it
    // is compared like any other result.
    EXPECT_EQ(eval("p.resolution = new vec2(0, 32)"), "ERROR: Wrong camera texture width.");
    // Enumerators reach scripts as numbers: CustomTexture reads 2 and Camera reads 1. 0.25 is
    // exact in binary, so it prints unchanged.
    EXPECT_EQ(eval("(p.depthClearOption = DepthStencilRenderTargetProvider.DepthClearOption.CustomTexture, "
                   "p.clearDepth = 0.25, p.depthClearOption + ',' + p.clearDepth + ',' + "
                   "DepthStencilRenderTargetProvider.OutputResolution.Camera)"),
              "2,0.25,1");
    // The same factory is absent from a scene made with 100. typeof gives "undefined" for a
    // missing member instead of failing.
    auto publicLens = Testing::makeScene(100);
    EXPECT_EQ(Testing::evalScript(*publicLens, "typeof scene.createDepthStencilRenderTargetTexture"), "undefined");
}

TEST_F(DepthTargetRenderTest, SceneFileRoundTripAndRefusals) {
    DepthStencilRenderTargetProvider written(scene.get());
    // The resolution mode, size and clear depth differ from the defaults checked in the test
    // above, so a field lost on the way would read back as its default and be noticed.
    written.setOutputResolution(DepthStencilRenderTargetProvider::OutputResolution::Camera);
    written.setResolution({256, 128});
    written.setEnableMipmaps(true);
    written.setDepthClearOption(Components::DepthClearOption::CustomTexture);
    written.setClearDepth(0.5f);
    const auto bytes = recordBytes([&](Serialization::BinarySerializer& w) {
        w.begin("provider");
        written.write(&w);
        w.end();
    });
    const auto readBack = [&](const std::vector<char>& data) {
        Serialization::BinaryDeserializer reader(data, scene.get());
        reader.begin("provider");
        // The record's type string decides which class is made; the cast below gives null if it is
        // another one.
        auto object = reader.deserializeSerializable(nullptr);
        reader.end();
        return std::dynamic_pointer_cast<DepthStencilRenderTargetProvider>(object);
    };
    auto read = readBack(bytes);
    ASSERT_NE(read, nullptr) << "made by the type factory";
    EXPECT_EQ(read->getOutputResolution(), DepthStencilRenderTargetProvider::OutputResolution::Camera);
    EXPECT_EQ(read->getResolution(), (BV::Size<unsigned>{256, 128}));
    EXPECT_TRUE(read->getEnableMipmaps());
    EXPECT_EQ(read->getDepthClearOption(), Components::DepthClearOption::CustomTexture);
    EXPECT_EQ(read->getClearDepth(), 0.5f);

    // A record without a size reads 0 x 0; one past the back end's maximum is refused.
    const auto record = [](std::optional<glm::vec2> size,
                           const char* type = DepthStencilRenderTargetProvider::typeNameString) {
        // Writes the type and, if given, the size by hand, which allows sizes that setResolution()
        // would refuse and a record with no size at all.
        return recordBytes([&](Serialization::BinarySerializer& w) {
            w.begin("provider");
            w.writeString("type", type);
            if (size)
                w.writeVec2f("resolution", *size);
            w.end();
        });
    };
    // A missing size is accepted as empty, although setting a zero side directly throws.
    EXPECT_EQ(readBack(record(std::nullopt))->getResolution(), (BV::Size<unsigned>{0, 0}));
    // As a float, 4294967295 becomes 4294967296, one past the largest 32-bit unsigned, so this
    // covers a value that does not fit the integer type.
    EXPECT_EQ(failureOf([&] { readBack(record(glm::vec2(4294967295.0f, 4294967295.0f))); }),
              "Wrong camera texture width.");
    // The width of 16 is acceptable, so the refusal has to come from the negative height.
    EXPECT_EQ(
        failureOf([&] { readBack(record(glm::vec2(16.0f, -1.0f), Resources::RenderTargetProvider::typeNameString)); }),
        "Wrong camera texture height.")
        << "the colour twin reads by the same rule";

    // The setter takes Count without complaint; it is writing the provider that refuses it. This
    // comes last because `written` can no longer be saved afterwards.
    written.setDepthClearOption(Components::DepthClearOption::Count);
    EXPECT_EQ(failureOf([&] { recordBytes([&](Serialization::BinarySerializer& w) { written.write(&w); }); }),
              "[DepthStencilRenderTargetProvider] - depth clear option can not be equal Count value");
}

// The colour provider stores its clear option by name; older files carry only a flag.
TEST_F(DepthTargetRenderTest, ColourProviderClearOptionReadsByNameOrByTheLegacyFlag) {
    using Option = Resources::RenderTargetProvider::ClearColorOption;
    // Reads like its namesake in the test above but casts to the colour provider, so a record of
    // another type gives null.
    const auto readBack = [&](const std::vector<char>& data) {
        Serialization::BinaryDeserializer reader(data, scene.get());
        reader.begin("provider");
        auto object = reader.deserializeSerializable(nullptr);
        reader.end();
        return std::dynamic_pointer_cast<Resources::RenderTargetProvider>(object);
    };
    // Uses a new provider for each option, so a value that is not stored cannot be hidden by the
    // one before.
    for (Option option : {Option::None, Option::CustomColor, Option::CustomTexture, Option::EnableLegacy}) {
        Resources::RenderTargetProvider written(scene.get());
        written.setClearColorOption(option);
        auto read = readBack(recordBytes([&](Serialization::BinarySerializer& w) {
            w.begin("provider");
            written.write(&w);
            w.end();
        }));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getClearColorOption(), option) << static_cast<int>(option);
    }
    // The flag has three states: true gives EnableLegacy, while false and a missing flag both give
    // None.
    const struct {
        std::optional<bool> legacyFlag;
        Option expected;
    } legacy[] = {{true, Option::EnableLegacy}, {false, Option::None}, {std::nullopt, Option::None}};
    for (const auto& c : legacy) {
        // The record is built by hand because write() would store the option's name, and here the
        // reader must find nothing but the flag, or not even that.
        auto read = readBack(recordBytes([&](Serialization::BinarySerializer& w) {
            w.begin("provider");
            w.writeString("type", Resources::RenderTargetProvider::typeNameString);
            w.writeBool("usescreenresolution", false);
            if (c.legacyFlag)
                w.writeBool("enableClearColor", *c.legacyFlag);
            w.end();
        }));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getClearColorOption(), c.expected) << "not the construction default";
    }
}

}  // namespace
