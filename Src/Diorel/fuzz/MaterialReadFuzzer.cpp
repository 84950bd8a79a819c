// Feeds arbitrary bytes to the material reader: a material with its passes, blend states,
// parameters, textures and shader provider records, as a lens's scene file holds them.
// Any exception is a clean refusal; crashes and hangs are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/fuzz/ReusedScene.h"

namespace {
using namespace BV::Diorel;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BVSetLogLevel(0);
    static std::shared_ptr<LensContext> lens = [] {
        LensContextSettings settings;
        settings.rootPath = "/fuzz-lens";
        return LensContext::create(settings);
    }();
    // One scene serves every run, cleared after each read and made anew when a read
    // left anything behind.
    static Fuzzing::ReusedScene scenes([] { return std::make_unique<Scene>(lens); });
    try {
        Scene& scene = scenes.get();
        Serialization::BinaryDeserializer reader(data, size, &scene);
        reader.setBaseDirectoryPath(lens->lensRootPath);
        reader.begin("material");
        auto object = reader.deserializeSerializable(nullptr);
        reader.end();
        reader.resolveReferences();
        if (auto material = std::dynamic_pointer_cast<Primitives::Material>(object)) {
            // What the renderer and scripts do with a loaded material.
            auto copy = material->deepClone();
            for (const auto& pass : copy->getPasses())
                if (pass) {
                    (void)pass->toString();
                    (void)pass->getPropertyNames();
                    (void)pass->getRefMainTextureParameter();
                }
        }
    } catch (const std::exception&) {
    }
    scenes.clear();
    return 0;
}
