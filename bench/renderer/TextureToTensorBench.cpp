// A model input drawn from a camera-sized texture (640x480, fitted into a square input
// with a quarter turn) on the GPU, read back and converted to floats, against the CPU
// doing the same placement with cv::warpAffine plus convertTo, at 128x128 and 256x256,
// run alternately in one benchmark; see PairedRatio.h. Runs on the headless GL context.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Features/NN/Primitives/TextureTransformer.h"
#include "Src/Diorel/Features/NN/Primitives/Transformer.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "bench/support/PairedRatio.h"
#include "testing/gl/GLTestContext.h"

namespace {

using namespace BV::Diorel;
namespace NN = BV::Diorel::Features::NN;

constexpr int CAMERA_WIDTH = 640, CAMERA_HEIGHT = 480;

void BM_TextureToTensor(benchmark::State& state) {
    if (!BV::Testing::GLTestContext::available()) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    const int side = static_cast<int>(state.range(0));
    // Declared ahead of the resolver, the resources and the textures, and so destroyed after them:
    // locals go in reverse order, and GL objects have to be released while their context still
    // exists.
    BV::Testing::GLTestContext context;
    auto resolver = std::make_shared<Rendering::OpenGL::GLResolver>();
    Infrastructure::SharedResources resources{resolver};
    Infrastructure::SharedResources::Session session{resources};
    auto scene = Testing::makeScene();
    auto* renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources.getRenderer());

    cv::Mat picture(CAMERA_HEIGHT, CAMERA_WIDTH, CV_8UC4);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(255));
    Rendering::TextureCreationDescriptor d;
    d.width = CAMERA_WIDTH;
    d.height = CAMERA_HEIGHT;
    d.format = BV::Graphics::INativeTexture::Format::RGBA8;
    d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
    d.hints = Rendering::TextureCreationHints::RenderTarget;
    // The descriptor only points at the pixels, so picture has to be alive when the texture is
    // created. A freshly allocated Mat is continuous: its rows follow each other every 640 x 4 =
    // 2560 bytes, without padding.
    d.data = picture.data;
    auto proxy = std::make_shared<Resources::ProxyTextureProvider>(scene.get());
    proxy->update(std::shared_ptr<BV::Graphics::INativeTexture>(Rendering::GLTexture::create(d)));

    auto input = std::make_shared<NN::Primitives::InputPlaceholder>();
    input->setShape(glm::vec3(side, side, 3));
    input->init(scene.get());
    input->setTexture(std::make_shared<Primitives::Texture>(scene.get(), proxy));
    auto transformer = std::make_shared<NN::Primitives::Transformer>(BV::uid());
    transformer->setRotation(NN::Primitives::TransformerRotation::Rotate90);
    input->setTransformer(transformer);
    NN::Primitives::TextureTransformer gpu;

    // The CPU's share of the same work: placement of the picture, then floats.
    cv::Mat rgb;
    // Done once and outside the timed part, so the CPU side is not charged for dropping the alpha
    // channel.
    cv::cvtColor(picture, rgb, cv::COLOR_RGBA2RGB);
    // The camera's height becomes the width after the quarter turn and fills the square: 128 / 480
    // = 0.267. Without the cast the integer division would give 0.
    const float scale = static_cast<float>(side) / CAMERA_HEIGHT;
    // Maps picture to input as x' = side - scale * y and y' = scale * x + side / 2 - 320 * scale.
    // At 128 the centre (320, 240) lands on (64, 64), and the 640 columns spread over 170.7 rows,
    // from -21.3 to 149.3, so about 21 rows are cut off at either end. It has to match the
    // rotation set on the transformer, or the two sides do different work.
    const cv::Mat affine = (cv::Mat_<double>(2, 3) << 0, -scale, side / 2.0 + CAMERA_HEIGHT * scale / 2.0, scale, 0,
                            side / 2.0 - CAMERA_WIDTH * scale / 2.0);
    cv::Mat placed, floats(side, side, CV_32FC3);

    // One failed draw keeps this false for good, and &= still runs the draw in later rounds; the
    // result is looked at only after the timing.
    bool drawn = true;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] { drawn &= gpu.transformTexture(input, renderer, &input->getMat()); });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // Without WARP_INVERSE_MAP the matrix is taken as source to destination and
                // inverted inside the call. The first round allocates placed, later ones reuse it.
                cv::warpAffine(rgb, placed, affine, cv::Size(side, side), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
                placed.convertTo(floats, CV_32FC3);
            });
        });
    if (!drawn)
        state.SkipWithError("the GPU placement failed");
    benchmark::DoNotOptimize(floats.data);
}
BENCHMARK(BM_TextureToTensor)->Arg(128)->Arg(256)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
