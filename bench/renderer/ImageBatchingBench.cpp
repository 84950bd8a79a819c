// One frame of 100 images of one material into a 1280x720 target with the image plug-in's
// batching on (seven draws of up to 15 quads moved into world space on the CPU) against the
// same frame drawn image by image, rounds alternating.

#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/EffectVisuals/Image.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/SceneRendering/Plugins/ImageRenderingPlugin.h"
#include "Src/Diorel/SceneRendering/Plugins/ScenePlugins.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/RenderUnitsBatcher.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "bench/renderer/BenchScene.h"
#include "bench/support/PairedRatio.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>

namespace {

using namespace BV::Diorel;

// Draws a grid of images that share one material, and times the same frame with two image
// plug-ins, one batching and one not. ImageScene builds the camera, material and images and
// renders through the shared renderer. The benchmark keeps one plug-in installed in that
// renderer's batcher and the other in a local, and swaps them before each frame that needs the
// other mode.
constexpr unsigned WIDTH = 1280, HEIGHT = 720;

struct ImageScene : RendererBench::BenchScene {
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
    Rendering::ForwardRenderer* renderer = nullptr;

    explicit ImageScene(int count) {
        renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources.getRenderer());
        auto output = makeOutput(WIDTH, HEIGHT);
        auto cameraObject = scene->addSceneObject("Camera");
        cameraObject->getTransform()->setLocalPosition(glm::vec3(0.0f, 0.0f, 10.0f));
        auto camera = std::make_shared<Components::Camera>();
        cameraObject->addComponent(camera);
        camera->setRenderTarget(output);
        camera->setClearColorOption(Components::ClearColorOption::CustomColor);
        target->setCamera(camera);

        auto material = std::make_shared<Primitives::Material>(scene.get());
        auto* pass = material->createPass(
            std::make_shared<Testing::InlineShaderProvider>(scene.get(), Testing::FLAT_COLOR_SHADER));
        // The images all lie at z = 0, so depth plays no part in what is drawn.
        pass->setDepthTest(false);
        pass->setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(1, 0, 0, 1));
        // Rows of ten, 0.9 apart across and 0.5 apart upwards: image 0 sits at (-4.5, -2.5) and
        // image 99 at (3.6, 2.0). The row comes from integer division, so i / 10 must be taken
        // before the cast to float.
        for (int i = 0; i < count; ++i) {
            auto object = scene->addSceneObject("Image");
            object->getTransform()->setLocalPosition(
                glm::vec3(-4.5f + 0.9f * static_cast<float>(i % 10), -2.5f + 0.5f * static_cast<float>(i / 10), 0));
            auto image = std::make_shared<Components::Image>();
            object->addComponent(image);
            image->setSize({0.3f, 0.3f});
            image->addMaterial(material);
        }
        // Built last, when the camera and the images are already in the scene.
        flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
        capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
    }

    double frame() {
        return BenchSupport::secondsOf([&] {
            renderer->setInputResolution({WIDTH, HEIGHT});
            capture->beginRender();
            renderer->renderScene(capture->getRenderArgs());
            capture->endRender();
            glFinish();
        });
    }
};

void ImagesBatchedAgainstOneByOne(benchmark::State& state) {
    if (!BV::Testing::GLTestContext::available()) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    ImageScene lens(count);
    auto& batcher = lens.renderer->getBatcher();
    // The plug-in not in use waits here; each round puts the other one in.
    auto other = setImagePlugin(batcher, std::make_unique<Rendering::ImageRenderingPlugin>(true));
    // Drops the plug-in that the line above took out and keeps a non-batching one in its place.
    // From here on the batching one is installed and the other one waits.
    other = std::make_unique<Rendering::ImageRenderingPlugin>(false);
    // Swaps only when the installed plug-in has the wrong mode. Without that test, two calls in a
    // row with the same value would put the wrong one back.
    const auto use = [&](bool batching) {
        if (imagePlugin(batcher)->isBatching() != batching)
            other = setImagePlugin(batcher, std::move(other));
    };
    // Two untimed frames for each plug-in, so that both have drawn before the measurement starts.
    for (bool batching : {true, false, true, false}) {
        use(batching);
        lens.frame();
    }
    // The swap happens outside frame(), which does its own timing, so its cost is not part of the
    // seconds returned.
    BenchSupport::runPaired(
        state,
        [&] {
            use(true);
            return lens.frame();
        },
        [&] {
            use(false);
            return lens.frame();
        },
        count);
}
BENCHMARK(ImagesBatchedAgainstOneByOne)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
