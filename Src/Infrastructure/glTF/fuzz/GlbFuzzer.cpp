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
    auto scene = BV::Diorel::Testing::makeScene();
    auto material = BV::Diorel::Primitives::Material::makeSinglePass(scene.get(), "base", "pass", "s.glsl", false);
    GltfImportSettings settings;
    settings.framerate = 30.0;
    try {
        GltfImporter importer(scene.get());
        (void)importer.importFromFile(path, material, settings);
    } catch (const std::exception&) {
    }
    return 0;
}
