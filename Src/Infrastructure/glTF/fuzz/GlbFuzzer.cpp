// Feeds arbitrary bytes to the glTF import as a GLB file in a folder of its own: parse,
// geometry, materials, animation and the node walk. An empty result or an exception is a
// clean refusal; crashes, hangs and sanitizer reports are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Infrastructure/glTF/GltfImporter.h"

using namespace BV::Infrastructure::glTF;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BVSetLogLevel(0);
    static const std::string folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("glb-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        return path.string();
    }();
    const std::string path = folder + "/input.glb";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // A scene starts a script engine, slow and the bulk of a run's coverage: one scene
    // serves every run, and each run's objects leave it with the run.
    static const auto scene = BV::Diorel::Testing::makeScene();
    static const auto material =
        BV::Diorel::Primitives::Material::makeSinglePass(scene.get(), "base", "pass", "s.glsl", false);
    GltfImportSettings settings;
    settings.framerate = 30.0;
    try {
        GltfImporter importer(scene.get());
        (void)importer.importFromFile(path, material, settings);
    } catch (const std::exception&) {
    }
    // A refused file may leave part of its model behind.
    const auto& objects = scene->getAllSceneObjects();
    while (!objects.empty()) {
        auto first = objects.front();
        first->destroy();
        if (!objects.empty() && objects.front() == first)
            break;
    }
    return 0;
}
