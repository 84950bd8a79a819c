// Recording 300 frames of a 1280x720 texture through the scene's video recorder
// (hand-off per frame, the first frame's read-back and preview, the finish) against
// the platform MP4 writer fed the same texture directly, interleaved round by round.
// The ratio is the recorder's cost per frame over the bare writer's.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Utils.h"
#include "Src/Diorel/Components/Capture/VideoRecorder/VideoRecorderComponent.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Resources/ProceduralTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/tests/support/FakeLensEffect.h"
#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"
#include "bench/support/PairedRatio.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

namespace {

using namespace BV::Diorel;

constexpr int FRAMES = 300;
constexpr uint32_t WIDTH = 1280;
constexpr uint32_t HEIGHT = 720;

// Empties the folder but keeps the folder itself, since it stays the user data cache path for
// later rounds. remove_all takes subfolders along with plain files.
void removeFiles(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        std::filesystem::remove_all(entry.path());
}

void RecordFrames(benchmark::State& state) {
    if (!BV::Testing::GLTestContext::available()) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    BV::Testing::GLTestContext context;
    auto resolver = std::make_shared<Rendering::OpenGL::GLResolver>();
    Infrastructure::SharedResources resources(resolver);
    Infrastructure::SharedResources::Session session(resources);
    QuorTesting::TempFolder cache;
    BV::Utils::setUserDataCachePath(cache.path());

    auto factory = std::make_shared<BV::BVAVideoCodecFactory>();
    Testing::FakeLensEffect effect;
    // The effect carries the same factory object that platformWriter calls directly, so both sides
    // are given one codec source.
    effect.videoCodecFactory = factory;
    auto lens = LensContext::create(&effect, cache.path());
    lens->visibility = 0;
    auto scene = std::make_unique<Scene>(lens);
    auto recorder = std::make_shared<Components::VideoRecorderComponent>();
    scene->addSceneObject("Recorder")->addComponent(recorder);
    scene->turnOn();
    auto texture = scene->getSystem<Infrastructure::AssetSystem>()->createProceduralTexture(
        WIDTH, HEIGHT, BV::Graphics::INativeTexture::Format::RGBA8);
    // Widened to size_t before multiplying: 1280 * 720 * 4 = 3,686,400 bytes, all 128. The flat
    // picture is uploaded once, before any timing.
    std::vector<uint8_t> pixels(std::size_t(WIDTH) * HEIGHT * 4, 128);
    auto provider = std::dynamic_pointer_cast<Resources::ProceduralTextureProvider>(texture->getProvider());
    provider->setPixelsRaw({0, 0, WIDTH, HEIGHT}, pixels.data(), pixels.size());
    recorder->setSourceTexture(texture);
    // An aliasing shared_ptr: it points at the acquired texture but shares ownership of the
    // provider, so holding it keeps the provider alive and dropping it never deletes the texture
    // directly.
    const std::shared_ptr<BV::Graphics::INativeTexture> native(provider, provider->acquire().resource);
    const glm::mat3 transform = provider->getTransform();

    const auto throughComponent = [&] {
        // The clock runs from the start of recording through the pending futures, because the
        // other side also pays for creating its writer and waiting for its finish.
        const double seconds = BenchSupport::secondsOf([&] {
            recorder->startRecording();
            for (int i = 0; i < FRAMES; ++i)
                scene->processVideoRecording();
            recorder->stopRecording(nullptr, nullptr);
            recorder->processPendingFutures(60.0f);
        });
        // Event callbacks and file removal come after the clock has stopped, so neither counts
        // towards the recorder's time.
        scene->getEventManager()->runCallbacks();
        removeFiles(cache.path());
        return seconds;
    };
    const auto platformWriter = [&] {
        const double seconds = BenchSupport::secondsOf([&] {
            auto writer = factory->createWriter(BV::Size<int>(WIDTH, HEIGHT), std::string());
            for (int i = 0; i < FRAMES; ++i)
                writer->write(native, transform);
            // get() blocks until the finish is done. Without it, work still under way would fall
            // outside the measured time and the bare writer would look cheaper.
            writer->finish().get();
        });
        removeFiles(cache.path());
        return seconds;
    };
    BenchSupport::runPaired(state, throughComponent, platformWriter, FRAMES);
    // Both lambdas hold recorder and scene by reference, so neither may be called from here on.
    // The scene is dropped while the session, resources and GL context declared before it still
    // exist.
    recorder->onTurnOff();
    recorder.reset();
    scene.reset();
}
// Manual time means the library uses the seconds reported to it instead of timing the loop, which
// would include the file removal.
BENCHMARK(RecordFrames)->UseManualTime()->Iterations(4)->Unit(benchmark::kMillisecond);

}  // namespace
