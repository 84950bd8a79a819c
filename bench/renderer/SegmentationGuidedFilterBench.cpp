// The segmentation texture's GPU guided filter as the provider runs it (a 1280x720 camera
// picture as guide, a 640x360 mask, output at half the camera's size, squared epsilon
// 0.005) against cv::ximgproc::guidedFilter on the same images at the same size, run
// alternately in one benchmark; see PairedRatio.h. Each GPU round ends with glFinish, so
// GPU time counts. Runs on the headless GL context.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Resources/SegmentationTextureProvider.h"
#include "Src/Diorel/tests/support/FakeSegmentationMasks.h"
#include "Src/OpenGL/EngineTexture/TextureWithTransform.h"
#include "bench/support/PairedRatio.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>

namespace {

using namespace BV::Diorel;

constexpr int CAMERA_WIDTH = 1280, CAMERA_HEIGHT = 720, MASK_WIDTH = 640, MASK_HEIGHT = 360;
// The CPU filter's window radius for a comparable neighbourhood at the mask's size.
constexpr int CPU_RADIUS = 4;

void BM_SegmentationGuidedFilter(benchmark::State& state) {
    if (!BV::Testing::GLTestContext::available()) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    BV::Testing::GLTestContext context;
    auto resolver = std::make_shared<Rendering::OpenGL::GLResolver>();
    Infrastructure::SharedResources resources{resolver};
    Infrastructure::SharedResources::Session session{resources};
    auto* renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources.getRenderer());
    Testing::SegmentationScene lens;

    cv::Mat camera(CAMERA_HEIGHT, CAMERA_WIDTH, CV_8UC4);
    cv::randu(camera, cv::Scalar::all(0), cv::Scalar::all(255));
    Rendering::TextureCreationDescriptor d;
    d.width = CAMERA_WIDTH;
    d.height = CAMERA_HEIGHT;
    d.format = BV::Graphics::INativeTexture::Format::RGBA8;
    d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
    d.hints = Rendering::TextureCreationHints::RenderTarget;
    d.data = camera.data;
    auto cameraTexture = std::make_shared<BV::TextureWithTransform>(
        std::shared_ptr<BV::Graphics::INativeTexture>(Rendering::GLTexture::create(d)), glm::mat3(1.0f));
    lens.scene->updateCameraAndBackgroundTexture(cameraTexture, cameraTexture);

    auto mask = std::make_shared<BV::ImageObjC>(MASK_WIDTH, MASK_HEIGHT, BV::ColorSpace::Grayscale, true);
    cv::Mat maskView(MASK_HEIGHT, MASK_WIDTH, CV_8UC1, mask->data, mask->bytesPerRow);
    cv::randu(maskView, cv::Scalar::all(0), cv::Scalar::all(255));
    lens.masks().images["sky"] = mask;
    auto provider = std::make_shared<Resources::SegmentationTextureProvider>(lens.scene.get());
    provider->setModel(lens.model());
    provider->setSelectedMask("sky");
    provider->setUseGuidedFilterWhenAvailable(true);
    provider->load(Resources::LoadHint::Background);

    // The CPU's share: the same guide and mask at the output size.
    cv::Mat guide, cpuMask, filtered;
    cv::resize(camera, guide, cv::Size(MASK_WIDTH, MASK_HEIGHT), 0, 0, cv::INTER_AREA);
    cv::cvtColor(guide, guide, cv::COLOR_RGBA2RGB);
    maskView.copyTo(cpuMask);
    const double epsilon = 0.005 * 255.0 * 255.0;

    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                lens.trackingUpdate();
                provider->render(*renderer);
                glFinish();
            });
        },
        [&] {
            return BenchSupport::secondsOf(
                [&] { cv::ximgproc::guidedFilter(guide, cpuMask, filtered, CPU_RADIUS, epsilon); });
        });
    if (!provider->getOutputTexture() || provider->getOutputTexture()->getWidth() != MASK_WIDTH)
        state.SkipWithError("the GPU filter did not draw at half the camera size");
    benchmark::DoNotOptimize(filtered.data);
}
BENCHMARK(BM_SegmentationGuidedFilter)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
