// A lens script instantiates a skinned, animated GLB through its glTF asset in front of
// an orthographic camera; the OpenGL renderer draws the strip skinned by its joints, and
// the autoplaying mixer bends it between two frames.

#include <gtest/gtest.h>

#include <array>
#include <nlohmann/json.hpp>

#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Primitives/GltfAsset.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Infrastructure/glTF/GltfImporter.h"
#include "Src/Infrastructure/glTF/tests/support/SkinnedModel.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace BV::Diorel;
using Pixel = std::array<int, 4>;

// At 64 by 32 pixels, with the 4 by 2 world units that lit assumes, one world unit covers 16
// pixels along both axes.
constexpr unsigned WIDTH = 64;
constexpr unsigned HEIGHT = 32;
constexpr float ASPECT = static_cast<float>(WIDTH) / HEIGHT;

// World position from the skin: each bone's three rows (world from mesh) weighted by the
// fractions of boneData.
constexpr const char* SKINNED_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec4 boneData;\n"
    "uniform vec4 vl_BoneMatrices[36];\n"
    "uniform mat4 vl_ViewProjectionMatrix;\n"
    "vec3 bone(float v, vec4 p) {\n"
    "    if (v == 0.0) return vec3(0.0);\n"
    "    int i = int(floor(v));\n"
    "    float w = v - floor(v);\n"
    "    return w * vec3(dot(vl_BoneMatrices[3 * i], p), dot(vl_BoneMatrices[3 * i + 1], p),\n"
    "                    dot(vl_BoneMatrices[3 * i + 2], p));\n"
    "}\n"
    "void main() {\n"
    "    vec4 p = vec4(position.xyz, 1.0);\n"
    "    vec3 world = bone(boneData.x, p) + bone(boneData.y, p) + bone(boneData.z, p) + bone(boneData.w, p);\n"
    "    gl_Position = vl_ViewProjectionMatrix * vec4(world, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform vec4 baseColor;\n"
    "void main() { gl_FragColor = baseColor; }\n"
    "#endif\n";

// Makes a native object visible to scripts as a global variable. The pusher leaves the wrapped
// shared pointer on the Duktape stack and duk_put_global_string pops it again, so the stack ends
// as it began.
template <typename T>
void putGlobal(Scene& scene, const char* name, const std::shared_ptr<T>& object) {
    duk_context* ctx = scene.getScriptManager()->getEngine()->getContext();
    dukglue::detail::Pusher<std::shared_ptr<T>>::push(ctx, object);
    duk_put_global_string(ctx, name);
}

// Fixture with one scene drawn into an offscreen target under a clock the test controls. SetUp
// wires scene, camera and target, the test adds its objects, and frameAt moves the clock, renders
// and returns the pixels that lit samples.
class SkinnedModelRender : public BV::Testing::GLBackendTest {
protected:
    void SetUp() override {
        GLBackendTest::SetUp();
        // A skip in the base SetUp only returns from that function, so this override has to stop
        // by itself before it touches the renderer.
        if (IsSkipped())
            return;
        renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources->getRenderer());
        ASSERT_NE(renderer, nullptr);
        // The clock object is shared beyond this fixture, so its state is copied before the fixed
        // time goes in.
        saved = *BV::TimeMachine::Instance();
        // Time zero of the test is 50 s on this clock, and frameAt adds its seconds to it. It is
        // set before the scene's time is reset and updated below.
        BV::TimeMachine::Instance()->lastFrameTime = 50.0;
        picture =
            std::make_shared<BV::TextureWithTransform>(WIDTH, HEIGHT, BV::Graphics::INativeTexture::Format::RGBA8);
        // The loop sets each fourth byte, the alpha, which makes the picture opaque black. Black
        // has no green, so lit reports the bare background as unlit.
        std::vector<std::uint8_t> black(WIDTH * HEIGHT * 4, 0);
        for (std::size_t i = 3; i < black.size(); i += 4)
            black[i] = 255;
        picture->texture->update(black.data(), 0);
        picture->transform = Testing::hostOrientation(*renderer);
        scene = Testing::makeScene();
        // Components start and update in the scene's own update.
        scene->setLensLifecycleMode(LensLifecycleMode::Fixed);
        scene->getTime()->reset(true);
        scene->getTime()->update();
        target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        target->setResolution({WIDTH, HEIGHT});
        target->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::Background);
        // This texture wraps the target provider and goes to both the scene output and the camera,
        // so what the camera draws can be read back through target.
        auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
        scene->setRenderOutput(output);
        camera = Testing::addOrthographicCamera(*scene, output, ASPECT);
        camera->setClearColorOption(Components::ClearColorOption::Background);
        target->setCamera(camera);
        // Done before the test body runs, so the importer is registered by the time an asset is
        // created from a path.
        BV::Infrastructure::glTF::GltfImporter::registerImporter();
    }
    void TearDown() override {
        // Release runs against the order of construction: capture was built from flat and the
        // scene, and flat holds the scene's raw pointer, so both go before the scene. The base
        // TearDown comes last, after the fixture's own textures are released.
        capture.reset();
        flat.reset();
        camera.reset();
        target.reset();
        scene.reset();
        picture.reset();
        *BV::TimeMachine::Instance() = saved;
        GLBackendTest::TearDown();
    }

    // Renders the scene at a time counted from the start of the test, not from the previous call:
    // frameAt(0.5) sets the clock to 50.5 whatever came before. The clock must move before the
    // scene's time and the scene update, or the animation would be drawn at the old time.
    std::vector<Pixel> frameAt(double seconds) {
        BV::TimeMachine::Instance()->lastFrameTime = 50.0 + seconds;
        scene->getTime()->update();
        scene->update();
        // Built on the first call only, after the scene has been updated with the test's objects
        // in it, and reused for later frames.
        if (!flat) {
            flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
            capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
        }
        // The same black picture serves as camera image and as background.
        scene->updateCameraAndBackgroundTexture(picture, picture);
        Testing::renderCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT});
        auto* gl = dynamic_cast<Rendering::GLTexture*>(target->getRenderTarget()->getNativeTexture().get());
        // An ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // here and an all-zero frame of full size is returned. Later lit calls then stay in range
        // and report unlit.
        EXPECT_NE(gl, nullptr);
        if (!gl)
            return std::vector<Pixel>(WIDTH * HEIGHT);
        const auto bytes = readPictureRGBA(gl->getTextureID(), WIDTH, HEIGHT);
        std::vector<Pixel> pixels(WIDTH * HEIGHT);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = {bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
        return pixels;
    }

    // The pixel over world point (x, y): the camera shows x in [-2, 2] and y in [-1, 1];
    // rows come top first.
    static bool lit(const std::vector<Pixel>& pixels, float x, float y) {
        // Example: (0.5, -0.25) gives px = 1.25 * 0.5 * 64 = 40 and py = 1.25 * 0.5 * 32 = 20, so
        // index 20 * 64 + 40 = 1320. Keep x below 2 and y above -1: x = 2 lands on the next row,
        // and y = -1 gives row 32, where at() throws.
        const int px = static_cast<int>((x / ASPECT + 1.0f) * 0.5f * WIDTH);
        const int py = static_cast<int>((1.0f - y) * 0.5f * HEIGHT);
        // Only green is tested, because the test's material is pure green on black.
        return pixels.at(static_cast<std::size_t>(py) * WIDTH + static_cast<std::size_t>(px))[1] > 128;
    }

    BV::TimeMachine saved;
    std::unique_ptr<Scene> scene;
    // Borrowed from the base fixture's resources, so TearDown does not release it.
    Rendering::ForwardRenderer* renderer = nullptr;
    std::shared_ptr<BV::TextureWithTransform> picture;
    std::shared_ptr<Resources::RenderTargetProvider> target;
    std::shared_ptr<Components::Camera> camera;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
    QuorTesting::TempFolder folder;
};

TEST_F(SkinnedModelRender, ALensScriptInstantiatesAModelThatTheMixerBends) {
    BV::Infrastructure::glTF::Testing::GltfBuilder b;
    // Four quads put vertex columns at x = 0, 0.5, 1, 1.5 and 2. The first two follow Root and the
    // rest follow Tip, so the quad between 0.5 and 1 is the one that stretches when Tip moves.
    BV::Infrastructure::glTF::Testing::addSkinnedModel(b, {4, true});
    tinygltf::Value::Object extras;
    // This value has to survive the GLB and come back as JSON text in model.extras, which the
    // script below parses.
    extras["author"] = tinygltf::Value(std::string("tests"));
    b.model.extras = tinygltf::Value(extras);
    const std::string path = folder.file("strip.glb");
    ASSERT_TRUE(b.writeGlb(path));
    ASSERT_TRUE(Primitives::GltfAsset::isGlbAsset(path));

    auto asset = Primitives::GltfAsset::createGltfAssetFromPath(scene.get(), path);
    ASSERT_TRUE(asset);
    auto material = std::make_shared<Primitives::Material>(scene.get());
    Primitives::Pass* pass =
        material->createPass(std::make_shared<Testing::InlineShaderProvider>(scene.get(), SKINNED_SHADER));
    // lit looks at the green channel, so the colour must keep green high.
    pass->setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(0, 1, 0, 1));
    pass->setTwoSided(true);
    // In front of the camera, the strip from x = -1 to 1 along y = -0.5 .. 0.
    auto parent = scene->addSceneObject("Holder");
    parent->getTransform()->setLocalPosition(glm::vec3(-1.0f, -0.5f, 0.0f));
    putGlobal(*scene, "model", asset);
    putGlobal(*scene, "material", material);
    putGlobal(*scene, "holder", parent);

    const std::string made = Testing::evalScript(*scene, R"((function () {
        var root = model.tryInstantiate(holder, material);
        return root.name + ' ' + root.getParent().name + ' ' + JSON.parse(model.extras).author;
    })())");
    // The comparison starts at the first space, which leaves the root's own name open but requires
    // that it holds no space.
    EXPECT_EQ(made.substr(made.find(' ')), " Holder tests") << made;
    // The script returns the message of the thrown error; an assignment that went through would
    // return 'assigned' instead.
    EXPECT_EQ(Testing::evalScript(*scene,
                                  "(function () { try { model.extras = 'x'; return 'assigned'; } "
                                  "catch (e) { return e.message; } })()"),
              "Property is read-only");

    // At 0 s the tip joint rests: the whole strip lies on y in [-0.5, 0].
    const auto first = frameAt(0.0);
    // Tip's first key equals its bind position, so the skin leaves the mesh unchanged. The points
    // at y = -0.25 lie in the middle of the strip's height.
    EXPECT_TRUE(lit(first, -0.5f, -0.25f));
    EXPECT_TRUE(lit(first, 0.5f, -0.25f));
    EXPECT_FALSE(lit(first, 0.5f, 0.75f));
    // Half a second later the tip is half a unit up: the right half moved, the left stays.
    const auto second = frameAt(0.5);
    EXPECT_TRUE(lit(second, -0.5f, -0.25f));
    // Linear interpolation puts Tip at y = 0.5 here, so the right half covers y from 0 to 0.5 and
    // 0.25 is its middle, while -0.4 below is now background.
    EXPECT_TRUE(lit(second, 0.5f, 0.25f));
    EXPECT_FALSE(lit(second, 0.5f, -0.4f));

    // A second instantiation makes a separate copy.
    EXPECT_EQ(Testing::evalScript(*scene, "holder.getChildrenCount()"), "1");
    Testing::evalScript(*scene, "model.tryInstantiate(holder, material)");
    // Handing out the first root again would leave the count at 1.
    EXPECT_EQ(Testing::evalScript(*scene, "holder.getChildrenCount()"), "2");
}

}  // namespace
