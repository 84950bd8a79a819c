// Feeds arbitrary bytes to the flat scene reader and walks what it parsed the way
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
#include "Src/Diorel/Core/Serialization/FlatDeserializer.h"

namespace {
using namespace BV::Diorel;

template <typename F>
void attempt(F&& read) {
    try {
        read();
    } catch (const std::exception&) {
    }
}

// Every kind of read of one key, and the node under it a level deeper.
void readKey(Serialization::FlatDeserializer& reader, const Serialization::Key& key, int depth);

// Reads every key kind, opens nested nodes and list elements, a few levels deep. Only
// keys the node holds are read: a missing key is refused the same way at every level
// (a throw, slow under the sanitizers), so only the top level tries one.
void walk(Serialization::FlatDeserializer& reader, int depth) {
    static const Serialization::Key KEYS[] = {"a", "uid", "type", "name", "children", "components", "array"};
    static const Serialization::Key MISSING = "missing";
    if (depth == 0)
        readKey(reader, MISSING, depth);
    for (const auto& key : KEYS) {
        bool present = false;
        attempt([&] { present = reader.hasValue(key); });
        if (present)
            readKey(reader, key, depth);
    }
    if (depth >= 4)
        return;
    int32_t count = 0;
    try {
        count = reader.getCount();
    } catch (const std::exception&) {
    }
    for (int32_t i = 0; i < count && i < 8; ++i) {
        try {
            reader.begin(i);
            walk(reader, depth + 1);
            reader.end();
        } catch (const std::exception&) {
        }
    }
}

void readKey(Serialization::FlatDeserializer& reader, const Serialization::Key& key, int depth) {
    attempt([&] { (void)reader.readString(key, ""); });
    attempt([&] { (void)reader.readInt64(key); });
    attempt([&] { (void)reader.readMatrix4(key); });
    attempt([&] { (void)reader.readStringVec(key); });
    attempt([&] { (void)reader.readTimeValue3fVec(key); });
    attempt([&] { (void)reader.readTimeValueQuatVec(key); });
    attempt([&] { (void)reader.readBytes(key); });
    if (depth < 4) {
        attempt([&] {
            reader.begin(key);
            walk(reader, depth + 1);
            reader.end();
        });
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BVSetLogLevel(0);
    try {
        Serialization::FlatDeserializer reader(Serialization::AlignedBytes(data, data + size), nullptr);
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
        Serialization::FlatDeserializer reader(Serialization::AlignedBytes(data, data + size), &scene);
        scene.read(&reader);
    } catch (const std::exception&) {
    }
    scenes.clear();
    return 0;
}
