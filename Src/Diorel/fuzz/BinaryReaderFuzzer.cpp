// Feeds arbitrary bytes to the binary scene reader and walks what it parsed the way
// scene loading does. Any exception is a clean refusal; crashes and hangs are faults.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/fuzz/ReusedScene.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"

namespace {
using namespace BV::Diorel;

void walk(Serialization::BinaryDeserializer& reader, int depth) {
    static const Serialization::Key KEYS[] = {"a", "uid", "type", "name", "children", "components", "position"};
    for (const auto& key : KEYS) {
        try {
            (void)reader.readString(key, "");
        } catch (const std::exception&) {
        }
        try {
            (void)reader.readStringVec(key);
        } catch (const std::exception&) {
        }
        try {
            (void)reader.readTimeValue3fVec(key);
        } catch (const std::exception&) {
        }
        try {
            (void)reader.readBytes(key);
        } catch (const std::exception&) {
        }
    }
    if (depth > 8)
        return;
    int32_t count = reader.getCount();
    for (int32_t i = 0; i < count && i < 16; ++i) {
        reader.begin(i);
        walk(reader, depth + 1);
        reader.end();
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BVSetLogLevel(0);
    try {
        Serialization::BinaryDeserializer reader(data, size);
        walk(reader, 0);
    } catch (const std::exception&) {
    }
    // The same bytes read as a whole scene, into the scene every run shares.
    static Fuzzing::ReusedScene scenes([] {
        static const std::shared_ptr<LensContext> lens = LensContext::create({});
        return std::make_unique<Scene>(lens);
    });
    try {
        Scene& scene = scenes.get();
        Serialization::BinaryDeserializer reader(data, size, &scene);
        scene.read(&reader);
    } catch (const std::exception&) {
    }
    scenes.clear();
    return 0;
}
