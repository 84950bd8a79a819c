// Feeds arbitrary bytes to the animated texture's description readers: the first byte picks
// the packed atlas (".lensanim", JSON) or the grid description (".t3d"), the rest is the
// file, read from a lens folder of this process. The loaded frames, groups and transforms
// are then queried as the renderer and scripts do. A refused description leaves the
// provider empty; crashes, hangs and undefined behaviour are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Resources/AnimatedTextureFileProvider.h"
#include "Src/Diorel/Core/Scene.h"

namespace {
using namespace BV::Diorel;
using Resources::AnimatedTextureFileProvider;

// A lens folder for the description, removed when the fuzzer exits.
struct LensFolder {
    LensFolder() {
        std::error_code error;
        path = std::filesystem::temp_directory_path(error) / ("diorel-atlas-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path / "anim", error);
    }
    ~LensFolder() {
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::filesystem::path path;
};

template <typename F>
void attempt(F&& call) {
    try {
        call();
    } catch (const std::exception&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    BVSetLogLevel(0);
    static LensFolder folder;
    static std::shared_ptr<LensContext> lens = [] {
        LensContextSettings settings;
        settings.rootPath = folder.path.string();
        return LensContext::create(settings);
    }();
    const std::string name = (data[0] & 1) ? "anim/a.lensanim" : "anim/a.t3d";
    if (!BV::FileUtils::writeToFile((folder.path / name).string(), data + 1, size - 1))
        return 0;
    static Scene scene(lens);  // providers keep nothing in their scene: one serves every run
    try {
        auto provider = std::make_shared<AnimatedTextureFileProvider>(&scene, name);
        const int32_t count = provider->getFramesCount();
        for (const std::string& group : provider->getAllAnimationGroups()) {
            attempt([&] { provider->setCurrentSequenceName(group); });
            attempt([&] { (void)provider->getAnimationGroupFilenames(group); });
        }
        for (const auto& frame : provider->getFrames())
            if (!frame.fileName.empty()) {
                attempt([&] { provider->useFrameByName(frame.fileName); });
                break;
            }
        for (int32_t i = 0; i < count && i < 64; ++i) {
            provider->pauseAtFrame(i);
            provider->load(Resources::LoadHint::Background);
            (void)provider->getTextureTransform();
            (void)provider->getUvClippingMinMax();
            (void)provider->getAspect();
            (void)provider->getTransform();
        }
        attempt([&] { provider->play(2, 0.0f); });
        provider->load(Resources::LoadHint::Background);
        (void)provider->getCurrentPlayingFrame();
    } catch (const std::exception&) {
    }
    return 0;
}
