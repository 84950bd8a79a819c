// The retouch pass (all four effects) over one face's landmark mesh in a 1280x720 frame,
// against a one-texture copy pass over the same mesh (a face mask sampling one picture),
// each the renderer's whole frame over the same camera picture, measured in the same run,
// interleaved (see PairedRatio.h). The face is the face fixtures' canonical markup, 480
// pixels high, with the fixtures' triangulation from the build's core resources. Every frame
// ends with glFinish.

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/FaceVisuals/FaceMaskVisual.h"
#include "Src/Diorel/Components/FaceVisuals/RetouchVisual.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "bench/support/PairedRatio.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"
#include "tools/face-fixtures/FaceLayout.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

using namespace BV::Diorel;

// Times a frame that retouches one face against a frame that copies a picture over the same face
// mesh, and reports the two as a pair. OneFace supplies fixed landmarks, and each FaceScene holds
// its own scene, target and capture, while both draw with one renderer, one camera picture and one
// face. RetouchOverTheFaceMesh builds the two scenes, warms them, checks the pixels for an effect
// of the retouch, and then hands both frame calls to runPaired. A scene has to be filled first,
// then capturing() called, then frame().
constexpr unsigned WIDTH = 1280, HEIGHT = 720;

// Samples its one picture at the mesh's first texture coordinates; the face mask's
// screen-space mesh holds device coordinates.
constexpr const char* COPY_SHADER =
    "#version 120\n"
    "#ifdef VERTEX_SHADER\n"
    "attribute vec4 position;\n"
    "attribute vec2 texture0;\n"
    "uniform mat4 vl_ModelViewProjectionMatrix;\n"
    "varying vec2 uv;\n"
    "void main() {\n"
    "    uv = texture0;\n"
    "#ifdef vl_ScreenSpace\n"
    "    gl_Position = position;\n"
    "#else\n"
    "    gl_Position = vl_ModelViewProjectionMatrix * position;\n"
    "#endif\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT_SHADER\n"
    "uniform sampler2D mainTexture;\n"
    "varying vec2 uv;\n"
    "void main() { gl_FragColor = texture2D(mainTexture, uv); }\n"
    "#endif\n";

// Tracking data for a single face that has landmarks only: expressions, face data and the base
// mesh are reported as absent, so whatever draws from it has the landmarks alone to work with.
class OneFace final : public Infrastructure::ITrackingFrame {
public:
    OneFace() {
        std::vector<float> coordinates;
        for (const glm::vec2& p : QuorFaceFixtures::canonicalFacePoints()) {
            // Moves points given around (0.5, 0.5) to pixels around the frame's centre: (0.5, 0.5)
            // becomes (640, 360), and y from 0 to 1 covers rows 120 to 600. x is scaled by 400
            // instead, so 0 to 1 covers columns 440 to 840.
            coordinates.push_back(WIDTH / 2.0f + 400.0f * (p.x - 0.5f));
            coordinates.push_back(HEIGHT / 2.0f + 480.0f * (p.y - 0.5f));
        }
        face.emplace(coordinates, BV::NonrigidModelData{},
                     BV::Size<int>{static_cast<int>(WIDTH), static_cast<int>(HEIGHT)});
    }
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 1; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return 1; }
    // The pointer leads into this object, so the OneFace must outlive the frame that reads it. An
    // index other than 0 gives null.
    const BV::Landmarks* getFaceLandmarks(std::size_t i) const override { return i == 0 ? &*face : nullptr; }
    std::size_t getFaceDataCount() const override { return 0; }
    const BV::FaceData* getFaceData(std::size_t) const override { return nullptr; }
    const BV::BaseFaceMesh* getBaseFaceMesh() const override { return nullptr; }

    // Optional because the landmarks can be built only once the constructor has gathered the
    // coordinates. It is filled from then on, which is why getFaceLandmarks dereferences it
    // without a test.
    std::optional<BV::Landmarks> face;
};

// Makes a single-level RGBA8 texture. The descriptor is given a bare pointer and no length, so
// rgba must hold width * height * 4 bytes: 64 for the 4x4 mask, 1024 for the 256x1 curve.
std::shared_ptr<BV::Graphics::INativeTexture> nativeTexture(unsigned width, unsigned height,
                                                            const std::vector<std::uint8_t>& rgba) {
    Rendering::TextureCreationDescriptor d;
    d.width = width;
    d.height = height;
    d.format = BV::Graphics::INativeTexture::Format::RGBA8;
    d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
    d.data = rgba.data();
    return std::shared_ptr<BV::Graphics::INativeTexture>(Rendering::GLTexture::create(d));
}

// One lens scene: a camera drawing the camera picture into a 1280x720 target, and one face visual.
struct FaceScene {
    // Declared first and so destroyed last, after the target, flat and capture that are built from
    // it.
    std::unique_ptr<Scene> scene = Testing::makeScene();
    std::shared_ptr<Resources::RenderTargetProvider> target;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;

    FaceScene() {
        scene->getCoreVersionChecks()->coreVersion = 100;
        target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        target->setResolution({WIDTH, HEIGHT});
        target->setClearColorOption(Resources::RenderTargetProvider::ClearColorOption::Background);
        // One texture is both the scene's output and the camera's target, so the result of a frame
        // can be read back through target.
        auto output = std::make_shared<Primitives::Texture>(scene.get(), target);
        scene->setRenderOutput(output);
        auto cameraObject = scene->addSceneObject("Camera");
        cameraObject->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f));
        auto camera = std::make_shared<Components::Camera>();
        cameraObject->addComponent(camera);
        camera->setRenderTarget(output);
        camera->setClearColorOption(Components::ClearColorOption::Background);
        target->setCamera(camera);
    }
    std::shared_ptr<Primitives::Texture> texture(const std::shared_ptr<BV::Graphics::INativeTexture>& native) {
        auto proxy = std::make_shared<Resources::ProxyTextureProvider>(scene.get());
        proxy->update(native);
        return std::make_shared<Primitives::Texture>(scene.get(), proxy);
    }
    // Called after the visuals are added and set up, and before the first frame(), which uses
    // capture without a test. The capture is built on flat, so flat has to exist first.
    void capturing() {
        flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
        capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
    }
    // Returns the seconds of one whole frame, tracking and camera updates included. The tracking
    // system is given the face's address before the capture begins and is told to release it once
    // the capture has ended.
    double frame(Rendering::ForwardRenderer& renderer, const std::shared_ptr<BV::TextureWithTransform>& picture,
                 const OneFace& face) {
        return BenchSupport::secondsOf([&] {
            scene->getSystem<Infrastructure::TrackingSystem>()->update(&face);
            scene->updateCameraAndBackgroundTexture(picture, picture);
            renderer.setInputResolution({WIDTH, HEIGHT});
            capture->beginRender();
            renderer.renderScene(capture->getRenderArgs());
            capture->endRender();
            scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
            // Waits until the GPU has finished the commands issued so far, so that its work falls
            // inside this measurement and does not spill into the other scene's frame.
            glFinish();
        });
    }
};

void RetouchOverTheFaceMesh(benchmark::State& state) {
    if (!BV::Testing::GLTestContext::available()) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    // Created before everything that uses GL. Locals are destroyed in reverse order, so the
    // context goes after the scenes, textures and renderer resources.
    BV::Testing::GLTestContext context;
    auto resolver = std::make_shared<Rendering::OpenGL::GLResolver>();
    Infrastructure::SharedResources resources{resolver};
    Infrastructure::SharedResources::Session session{resources};
    auto* renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources.getRenderer());
    if (!renderer) {
        state.SkipWithError("no forward renderer");
        return;
    }
    // A noisy picture, so that the skin smoothing has work to show.
    std::vector<std::uint8_t> bytes(std::size_t(WIDTH) * HEIGHT * 4, 255);
    // A fixed seed gives the same noise in each run. The colour bytes fall in 96 to 159 (96 plus 0
    // to 63), while every fourth byte, the alpha, stays 255.
    std::mt19937 random(7);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (i % 4 != 3)
            bytes[i] = static_cast<std::uint8_t>(96 + random() % 64);
    auto picture =
        std::make_shared<BV::TextureWithTransform>(WIDTH, HEIGHT, BV::Graphics::INativeTexture::Format::RGBA8);
    picture->texture->update(bytes.data(), 0);
    const OneFace face;

    FaceScene retouch;
    auto retouchVisual = std::make_shared<Components::RetouchVisual>();
    retouch.scene->addSceneObject("Retouch")->addComponent(retouchVisual);
    retouchVisual->setShaderFlags(Components::RetouchConstants::ALL_EFFECTS);
    retouchVisual->setMaskTexture(retouch.texture(nativeTexture(4, 4, std::vector<std::uint8_t>(64, 255))));
    // One row of 256 texels whose colour channels hold the texel's level plus 20, capped: texel 96
    // holds 116, and from texel 235 on the value is 255. As the curve moves every level below 255,
    // the check further down has a difference to find.
    std::vector<std::uint8_t> curve(256 * 4, 255);
    for (int level = 0; level < 256; ++level)
        for (int c = 0; c < 3; ++c)
            curve[std::size_t(level) * 4 + std::size_t(c)] = static_cast<std::uint8_t>(std::min(255, level + 20));
    retouchVisual->setLookupTexture(retouch.texture(nativeTexture(256, 1, curve)));
    retouchVisual->onStart();
    retouch.capturing();

    FaceScene copy;
    auto mask = std::make_shared<Components::FaceMaskVisual>();
    copy.scene->addSceneObject("Copy")->addComponent(mask);
    auto material = std::make_shared<Primitives::Material>(copy.scene.get());
    Primitives::Pass* pass =
        material->createPass(std::make_shared<Testing::InlineShaderProvider>(copy.scene.get(), COPY_SHADER));
    // With the depth test off, the copy is drawn over the camera picture whatever depth its mesh
    // has.
    pass->setDepthTest(false);
    pass->setDepthWrite(false);
    // The copy samples the same native texture that frame() passes in as the camera picture, so
    // both scenes read the same pixels.
    pass->setTexture(BV::PooledString("mainTexture"), copy.texture(picture->texture), Primitives::DataType::Texture2D);
    mask->addMaterial(material);
    copy.capturing();

    // Untimed rounds that let first-use work such as shader compilation happen before measuring.
    // They also leave a drawn picture in the retouch target for the check below.
    for (int warm = 0; warm < 3; ++warm) {
        retouch.frame(*renderer, picture, face);
        copy.frame(*renderer, picture, face);
    }
    // Not an empty measurement: the retouch changed the middle of the face.
    auto* output = dynamic_cast<Rendering::GLTexture*>(retouch.target->getRenderTarget()->getNativeTexture().get());
    // A 16x16 block around the frame's centre, from (632, 352) to (647, 367). If the output is not
    // a GLTexture the block is empty, the loops below do not run, and the benchmark ends with the
    // error.
    const std::vector<std::uint8_t> middle =
        output ? BV::Testing::readGLTextureRGBA(output->getTextureID(), WIDTH / 2 - 8, HEIGHT / 2 - 8, 16, 16)
               : std::vector<std::uint8_t>();
    bool changed = false;
    // Compares colour without alpha against the camera bytes at the same position; a single
    // differing byte is enough. For x = y = 0 the camera index is (352 * 1280 + 632) * 4 =
    // 1804768.
    for (int y = 0; y < 16 && !middle.empty(); ++y)
        for (int x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                changed |= middle[std::size_t(y * 16 + x) * 4 + std::size_t(c)] !=
                           bytes[(std::size_t(HEIGHT / 2 - 8 + y) * WIDTH + std::size_t(WIDTH / 2 - 8 + x)) * 4 +
                                 std::size_t(c)];
    if (!changed) {
        state.SkipWithError("the retouch left the face unchanged");
        return;
    }
    BenchSupport::runPaired(
        state, [&] { return retouch.frame(*renderer, picture, face); },
        [&] { return copy.frame(*renderer, picture, face); });
}
// With manual time the library takes the durations reported to it instead of its own clock, so
// work between the two frames need not count.
BENCHMARK(RetouchOverTheFaceMesh)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
