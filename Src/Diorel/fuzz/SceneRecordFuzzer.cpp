// Feeds arbitrary bytes to the scene reader as a scene file that also holds one object
// record under "object": the record is read as the scene reads an object of its type (a
// component into a scene object), references are resolved and the object is then used the
// way its consumers use it; the whole input is read as a scene as well. Built three times
// over three seed sets: every registered type, the model assets handed to trackers, and
// marker assets; the last two (FUZZ_RECORD_ONLY) skip the whole-scene read. Any exception
// is a clean refusal; crashes and hangs are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/fuzz/ReusedScene.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"

namespace {
using namespace BV::Diorel;

template <typename F>
void attempt(F&& call) {
    try {
        call();
    } catch (const std::exception&) {
    }
}

void use(const std::shared_ptr<Serialization::ISerializable>& object) {
    if (auto asset = std::dynamic_pointer_cast<Primitives::BinAsset>(object)) {
        attempt([&] { (void)asset->acquire(); });
        attempt([&] { (void)asset->readText(); });
    }
    if (auto marker = std::dynamic_pointer_cast<Primitives::MarkerAsset>(object)) {
        BV::TrackingParameters parameters;
        attempt([&] { marker->updateTrackingParameters(parameters); });
        (void)marker->getTrackingRequirement();
        attempt([&] { (void)marker->getAspectRatio(); });
        attempt([&] { (void)marker->getExtendedTrackingMode(); });
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BVSetLogLevel(0);
    // One scene serves every run; it is cleared after each read and made anew when a
    // read left anything behind.
    static Fuzzing::ReusedScene scenes([] {
        static const std::shared_ptr<LensContext> lens = [] {
            LensContextSettings settings;
            settings.rootPath = "/fuzz-lens";
            settings.visibility = 0;  // every type a lens may hold, internal ones included
            return LensContext::create(settings);
        }();
        return std::make_unique<Scene>(lens);
    });
    // The record as the scene reads an object of its type, then used.
    attempt([&] {
        Scene& scene = scenes.get();
#ifdef FUZZ_RECORD_ONLY
        // Records of other kinds than assets are not these fuzzers' aim.
        std::shared_ptr<SceneObject> owner;
        Serialization::BinaryDeserializer reader(data, size, &scene);
        reader.begin("object");
        if (reader.readString("type", "").rfind("Asset.", 0) != 0)
            return;
#else
        auto owner = scene.addSceneObject("holder");
        Serialization::BinaryDeserializer reader(data, size, &scene);
        reader.begin("object");
#endif
        reader.setBaseDirectoryPath(scene.getLensContext()->lensRootPath);
        auto object = reader.deserializeSerializable(owner.get());
        reader.end();
        reader.resolveReferences();
        if (object)
            use(object);
    });
    scenes.clear();
#ifndef FUZZ_RECORD_ONLY
    // The whole input as a scene file.
    attempt([&] {
        Scene& scene = scenes.get();
        Serialization::BinaryDeserializer reader(data, size, &scene);
        reader.setBaseDirectoryPath(scene.getLensContext()->lensRootPath);
        scene.read(&reader);
    });
    scenes.clear();
#endif
    return 0;
}
