#pragma once
// A scene, a temporary folder, a one-pass base material and an importer for the import
// tests, with helpers that write a built document and import it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Infrastructure/glTF/GltfImporter.h"
#include "Src/Infrastructure/glTF/tests/support/GltfTestWriter.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"

namespace BV::Infrastructure::glTF::Testing {

inline std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no failure";
}

class ImportFixture : public ::testing::Test {
protected:
    std::string write(const GltfBuilder& b, bool glb = false, const std::string& name = "model") {
        const std::string path = folder.file(name + (glb ? ".glb" : ".gltf"));
        EXPECT_TRUE(glb ? b.writeGlb(path) : b.writeGltf(path));
        return path;
    }
    ImportResult import(const GltfBuilder& b, bool glb = false, const GltfImportSettings& settings = {}) {
        return importer.importFromFile(write(b, glb), base, settings);
    }
    // The exception's text, or the error lines of a refused parse.
    std::string importFailure(const GltfBuilder& b) {
        const std::string path = write(b);
        BV::Testing::LogCapture log;
        std::string error = failureOf([&] { importer.importFromFile(path, base, {}); });
        if (error == "no failure") {
            for (const auto& line : log.lines())
                error += "|" + line;
        }
        return error;
    }
    // Import roots still alive in the scene.
    std::size_t liveImports() const {
        std::size_t count = 0;
        for (const auto& object : scene->getSceneObjects())
            count += !object->isDestroyed() && object->getName().rfind("GltfImport_", 0) == 0 ? 1 : 0;
        return count;
    }
    // The first mesh of an import of a document whose only node shows `primitive`.
    std::shared_ptr<Diorel::Primitives::Mesh> importPrimitive(GltfBuilder& b, const tinygltf::Primitive& primitive,
                                                              const GltfImportSettings& settings = {}) {
        b.addScene({b.addNode("node", b.addMesh(primitive))});
        ImportResult result = import(b, false, settings);
        if (result.meshes.empty())
            return nullptr;
        return result.meshes.front().second->getOrLoadMesh();
    }

    std::unique_ptr<Diorel::Scene> scene = Diorel::Testing::makeScene();
    QuorTesting::TempFolder folder;
    std::shared_ptr<Diorel::Primitives::Material> base =
        Diorel::Primitives::Material::makeSinglePass(scene.get(), "base", "pass", "Shaders/base.glsl", false);
    GltfImporter importer{scene.get()};
};

}  // namespace BV::Infrastructure::glTF::Testing
